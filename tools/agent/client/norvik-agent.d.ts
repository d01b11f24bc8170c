// norvik-agent.d.ts: the types of norvik-agent.mjs, the agent's client for
// front-desk pages (served at /v1/client.d.ts beside /v1/client.mjs).

/** The version of the client: the project's. */
export declare const VERSION: string;
/** The agent's address when the page did not load the client from it. */
export declare const DEFAULT_ADDRESS: string;

/** The outcome words of the desk's results (docs/json.md). */
export type Outcome =
  | "done" | "failed" | "bad-argument" | "no-encoder" | "no-wristband" | "refused" | "wrong-kind"
  | "clock" | "locker-set" | "password-unread" | "check-byte" | "link" | "bad-data";

/** The library's cause of an outcome, when the agent gives it. */
export interface Cause {
  code: number;
  name?: string;
  text: string;
}

/** Every reply of a job: the desk's result object. */
export interface Reply {
  job: string;
  result: number;
  ok: boolean;
  outcome: Outcome;
  message: string;
  remedy?: string;
  cause?: Cause;
}

export interface InfoReply extends Reply {
  version: string; customer: string; agent: string; clock?: string; pc_clock?: string; difference_seconds?: number;
}
export interface WristbandReply extends Reply { wristband: string; }
export interface ClearReply extends Reply { wristband: string; password?: string; password_hex?: string; }
export interface PasswordReply extends Reply { password: string; password_hex: string; }
export interface LockerReply extends Reply { locker: string; empty: boolean; record: string; }
export interface LockerSetReply extends Reply { locker: string; }
export interface VipReply extends Reply { vip_room: string; empty: boolean; record: string; }
export interface VipSetReply extends Reply { vip_room: string; }
export interface HandReply extends Reply {
  hand_number: string; channel: number; channel_name: string; check_ok: boolean; record: string;
}
export interface HandTypeReply extends Reply {
  customer: string; type: string; type_name: string; check_ok: boolean; record: string;
}
export interface FitnessReadReply extends Reply { locker_code: string; }
export interface ValidityReply extends Reply { valid_until: string; }
export interface ValiditySetReply extends Reply { wristband: string; validity: number; }
export interface QrMakeReply extends Reply { checkout: string; }
export interface QrDecodeReply extends Reply { hand_number: string; time: string; agent: string; check_ok: boolean; }
export interface VersionReply { agent: string; version: string; [field: string]: unknown; }

/** Access channels and hand types by the desk's names, or a number. */
export type Channel = "any" | "male" | "female" | "male-vip" | "female-vip" | number | string;
export type HandType =
  | "issue-card" | "clear-card" | "replacement-card" | "service-card" | "manager-card" | "setting-card" | string;

export interface AgentOptions {
  /** This installation's token (norvik-agent token). */
  token: string;
  /** The agent's address; by default where the client was loaded from, else DEFAULT_ADDRESS. */
  address?: string;
  /** How long one job may take before it fails with UnreachableError (30000). */
  timeoutMs?: number;
}

/** Any failure of a call to the agent. */
export declare class AgentError extends Error {
  /** The job asked for, or "events". */
  readonly job: string;
  /** The HTTP status of the answer; 0 when none came. */
  readonly status: number;
  /** What to do about it, in words. */
  readonly remedy: string;
}
/** The job ran but was not done. */
export declare class JobError extends AgentError {
  readonly result: number;
  readonly outcome: Outcome;
  readonly cause: Cause | null;
  readonly reply: Reply;
}
/** An argument did not fit (result -1): nothing reached the encoder. */
export declare class BadArgumentError extends JobError {}
/** The agent refused the request: `error` is its word ("token", "origin", ...). */
export declare class RefusedError extends AgentError {
  readonly error: string;
}
/** The token is missing or not this installation's (401). */
export declare class TokenError extends RefusedError {}
/** The page's origin is not allowed (403; status 0 when the browser withheld the answer), a page opened
 * from a file, or the address is not the loopback one. */
export declare class OriginError extends RefusedError {}
/** Too many requests wait for the encoder (503). */
export declare class BusyError extends RefusedError {}
/** No agent answers at the address, or the time ran out. */
export declare class UnreachableError extends AgentError {}

/** Events of the agent's stream. */
export interface AgentEvent {
  event: "hello" | "placed" | "removed" | "error" | "recovered" | string;
  wristband?: string;
  agent?: string;
  version?: string;
  result?: number;
  outcome?: Outcome;
  message?: string;
  [field: string]: unknown;
}
export type StreamState = "connecting" | "open" | "waiting" | "closed";

export interface StreamOptions {
  /** The pause before connecting again: from initialMs (500), times factor (2), up to maxMs (10000). */
  backoff?: { initialMs?: number; maxMs?: number; factor?: number };
}

/** The agent's events, reconnecting by itself until closed or refused. */
export declare class EventStream {
  readonly state: StreamState;
  /** How many times the stream connected again after its first connection. */
  readonly reconnects: number;
  on(name: "state", listener: (state: StreamState) => void): () => void;
  on(name: "failure", listener: (error: AgentError) => void): () => void;
  on(name: "hello" | "placed" | "removed" | "error" | "recovered" | "*" | string,
     listener: (event: AgentEvent) => void): () => void;
  close(): void;
}

/** The agent on this computer. Every job is one promise: the reply when the
 * job was done, a typed AgentError otherwise. */
export declare class NorvikAgent {
  constructor(options: AgentOptions);
  readonly token: string;
  readonly address: string;
  readonly timeoutMs: number;
  call(job: string, args?: Record<string, string | number | boolean | undefined>): Promise<Reply>;
  version(): Promise<VersionReply>;
  info(): Promise<InfoReply>;
  read(): Promise<WristbandReply>;
  issue(wristband: string, options?: { password?: string }): Promise<WristbandReply>;
  clear(options?: { checkLocker?: boolean; password?: boolean }): Promise<ClearReply>;
  password(): Promise<PasswordReply>;
  lockerGet(): Promise<LockerReply>;
  lockerSet(locker: string | number): Promise<LockerSetReply>;
  lockerClear(): Promise<Reply>;
  vipGet(): Promise<VipReply>;
  vipSet(vipRoom: string | number): Promise<VipSetReply>;
  handGet(): Promise<HandReply>;
  handSet(handNumber: string | number, channel?: Channel): Promise<HandReply>;
  handTypeGet(): Promise<HandTypeReply>;
  handTypeSet(type: HandType | number, customer?: string): Promise<HandTypeReply>;
  fitnessRead(): Promise<FitnessReadReply>;
  fitnessIssue(wristband: string): Promise<WristbandReply>;
  fitnessClear(): Promise<Reply>;
  validityGet(): Promise<ValidityReply>;
  validitySet(wristband: string, validity: number): Promise<ValiditySetReply>;
  qrMake(): Promise<QrMakeReply>;
  qrDecode(checkout: string): Promise<QrDecodeReply>;
  events(options?: StreamOptions): EventStream;
  /** @internal */
  openSocket(): WebSocket;
}
