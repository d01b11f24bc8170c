// A front-desk page's use of the agent's client, type-checked against
// tools/agent/client/norvik-agent.d.ts; the lines marked @ts-expect-error
// must not compile.
import {
  AgentError, BadArgumentError, JobError, NorvikAgent, TokenError, UnreachableError, VERSION,
  type AgentEvent, type EventStream, type StreamState,
} from "norvik-agent";

async function frontDesk(token: string): Promise<string> {
  const agent = new NorvikAgent({ token, address: "http://127.0.0.1:47811", timeoutMs: 10000 });
  const read = await agent.read();
  const wristband: string = read.wristband;
  await agent.issue(wristband, { password: "1234" });
  const locker = await agent.lockerGet();
  const empty: boolean = locker.empty;
  const hand = await agent.handSet(2781, "female");
  const channel: number = hand.channel;
  await agent.handTypeSet("service-card", "01A2");
  const cleared = await agent.clear({ password: true });
  const info = await agent.info();
  const version: string = info.version + VERSION;
  // @ts-expect-error a wristband number is text
  await agent.issue(0xa1c30d);
  // @ts-expect-error there is no such option
  await agent.clear({ checkLockers: true });
  return `${wristband} ${empty} ${channel} ${cleared.password ?? ""} ${version}`;
}

function listen(agent: NorvikAgent): EventStream {
  const stream = agent.events({ backoff: { initialMs: 250, maxMs: 5000 } });
  const stop: () => void = stream.on("placed", (event: AgentEvent) => console.log(event.wristband));
  stream.on("state", (state: StreamState) => console.log(state, stream.reconnects));
  stream.on("failure", (error: AgentError) => console.log(error.remedy));
  // @ts-expect-error a state is one of four words
  const state: "reading" = stream.state;
  stop();
  return stream;
}

function explain(error: unknown): string {
  if (error instanceof BadArgumentError) return `fix the argument: ${error.reply.message}`;
  if (error instanceof JobError) return `${error.outcome} (result ${error.result}): ${error.cause?.text ?? ""}`;
  if (error instanceof TokenError) return `${error.error}: ${error.remedy}`;
  if (error instanceof UnreachableError) return error.remedy;
  return String(error);
}

export { explain, frontDesk, listen };
