// The JavaScript client of norvik-agent for front-desk pages, served by the
// agent at /v1/client.mjs and installed with it. This first version names
// the agent it belongs to.
export const agentVersion = "@PROJECT_VERSION@";
