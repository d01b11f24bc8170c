// Declarations of norvik-agent's JavaScript client (/v1/client.mjs), served
// at /v1/client.d.ts.
/** The version of the agent that serves this client. */
export declare const agentVersion: string;
