// norvik-agent.mjs: the client of norvik-agent for front-desk web pages.
//
// One ES module without dependencies, served by the agent itself at
// GET /v1/client.mjs (its types at /v1/client.d.ts):
//
//   import { NorvikAgent } from "http://127.0.0.1:47811/v1/client.mjs";
//   const agent = new NorvikAgent({ token });
//   const { wristband } = await agent.read();
//   await agent.issue(wristband);
//   agent.events().on("placed", (event) => show(event.wristband));
//
// Every job is one promise that resolves with the agent's reply (the desk's
// JSON object of docs/json.md) when the job was done and rejects with a typed
// error otherwise: JobError (the job ran and was not done: result, outcome,
// message, cause), BadArgumentError, RefusedError with TokenError and
// OriginError (the agent refused the request, or the browser withheld its
// answer from a page whose origin the agent does not allow), BusyError,
// UnreachableError (no agent answers). A page that keeps this module beside
// itself gets an UnreachableError when the agent is not running; one that
// imports it from the agent cannot load while the agent is down.
// The event stream reconnects by itself, with a growing pause, until it is
// closed or the agent refuses its token.

/** The version of this client: the project's (the build writes it in). */
export const VERSION = "@PROJECT_VERSION@";

/** The agent's address when the page did not load this module from it. */
export const DEFAULT_ADDRESS = "http://127.0.0.1:47811";

const CLIENT_PATH = "/v1/client.mjs";
const EVENTS_PROTOCOL = "norvik-events";
const TOKEN_PROTOCOL_PREFIX = "norvik-token.";
const DEFAULT_TIMEOUT_MS = 30000;
const DEFAULT_BACKOFF = { initialMs: 500, maxMs: 10000, factor: 2 };

/** Any failure of a call to the agent. */
export class AgentError extends Error {
  constructor(message, details = {}) {
    super(message);
    this.name = new.target.name;
    /** The job asked for ("read", "locker set"), or "events". */
    this.job = details.job ?? "";
    /** The HTTP status of the answer; 0 when none came. */
    this.status = details.status ?? 0;
    /** What to do about it, in words. */
    this.remedy = details.remedy ?? "";
  }
}

/** The job ran but was not done: the library's result code, the outcome
 * word and sentence of docs/json.md, and the library's cause when the agent
 * gives it. `reply` is the whole answer. */
export class JobError extends AgentError {
  constructor(reply, status) {
    super(`${reply.job}: ${reply.message}`, { job: reply.job, status, remedy: reply.remedy });
    this.result = reply.result;
    this.outcome = reply.outcome;
    this.cause = reply.cause ?? null;
    this.reply = reply;
  }
}

/** An argument did not fit (result -1): nothing reached the encoder. */
export class BadArgumentError extends JobError {}

/** The agent refused the request before any job ran: `error` is its word
 * ("token", "origin", "host", "job", "json", "size", ...). */
export class RefusedError extends AgentError {
  constructor(body, status, job) {
    super(`${job}: ${body.message ?? "refused"}`, {
      job, status, remedy: body.remedy ?? REMEDIES[body.error] ?? "",
    });
    this.error = body.error ?? "";
  }
}

/** The token is missing or not this installation's (HTTP 401). */
export class TokenError extends RefusedError {}

/** The page's origin is not allowed, or the address is not the loopback one
 * (HTTP 403; status 0 when the browser withheld the agent's answer). */
export class OriginError extends RefusedError {}

/** Too many requests wait for the encoder (HTTP 503): try again. */
export class BusyError extends RefusedError {}

/** No answer: the agent is not running on that address, or the time ran out. */
export class UnreachableError extends AgentError {}

const REMEDIES = {
  token: "give this installation's token: norvik-agent token shows it",
  origin: "allow this page's origin on the desk's computer: norvik-agent allow ORIGIN (it applies at once)",
  host: "call the agent at 127.0.0.1, [::1] or localhost",
  busy: "try again in a moment",
};
const FILE_PAGE_REMEDY =
  "serve the page from a web server (http:// or https://) and allow that origin on the desk's computer: " +
  "norvik-agent allow ORIGIN";
const UNREACHABLE_REMEDY =
  "start norvik-agent on the desk's computer (norvik-agent enable starts it now and at every login), or give " +
  "the address it listens on";

const REFUSALS = { 401: TokenError, 403: OriginError, 503: BusyError };
// Close codes with which the agent ends an event stream that it refuses.
const CLOSE_REFUSALS = { 4401: TokenError, 4403: OriginError };

// A refused stream's close reason is "WORD: sentence" (the agent's refusal
// word, then its message): the word becomes the error's, the sentence alone
// its message.
function closeRefusal(reason, word) {
  const match = /^([a-z-]+): (.+)$/s.exec(reason ?? "");
  return match ? { error: match[1], message: match[2] } : { error: word, message: reason || "refused" };
}

function refusal(body, status, job) {
  const Kind = REFUSALS[status] ?? RefusedError;
  return new Kind(body, status, job);
}

// The agent's address: where this module came from when the agent served it.
function addressOfModule() {
  try {
    const url = new URL(import.meta.url);
    if ((url.protocol === "http:" || url.protocol === "https:") && url.pathname === CLIENT_PATH) return url.origin;
  } catch {
    // import.meta.url is not an address: use the default one.
  }
  return DEFAULT_ADDRESS;
}

// The page's own origin: "null" for a page opened from a file.
function pageOrigin() {
  return globalThis.location?.origin ?? "";
}

// The browser withheld the agent's answer: the page's origin is not one the
// agent allows (a page opened from a file has none it could allow).
function originNotAllowed(job) {
  const origin = pageOrigin();
  const fromFile = origin === "null" || globalThis.location?.protocol === "file:";
  const message = fromFile
    ? "a page opened from a file has no origin that the agent can allow"
    : `the agent does not allow this page's origin ${origin}`;
  return new OriginError({ error: "origin", message, remedy: fromFile ? FILE_PAGE_REMEDY : undefined }, 0, job);
}

// A job's path: its words separated by "/" ("hand-type set" -> hand-type/set).
function jobPath(job) {
  return job.trim().split(/\s+/).map(encodeURIComponent).join("/");
}

// Arguments without the ones left out (undefined), as the agent takes them.
function given(args) {
  return Object.fromEntries(Object.entries(args).filter(([, value]) => value !== undefined));
}

/** The agent on this computer, for one page. */
export class NorvikAgent {
  /**
   * @param {object} options
   * @param {string} options.token this installation's token (norvik-agent token)
   * @param {string} [options.address] the agent's address, e.g. "http://127.0.0.1:47811"
   * @param {number} [options.timeoutMs] how long one job may take before it fails
   */
  constructor(options = {}) {
    if (typeof options.token !== "string") throw new TypeError("NorvikAgent needs the token: new NorvikAgent({ token })");
    this.token = options.token;
    this.address = (options.address ?? addressOfModule()).replace(/\/+$/, "");
    this.timeoutMs = options.timeoutMs ?? DEFAULT_TIMEOUT_MS;
  }

  /** Runs the job `job` ("read", "locker set") with its arguments. */
  async call(job, args = {}) {
    const body = await this.#request("POST", `/v1/${jobPath(job)}`, given(args), job);
    return body;
  }

  async #request(method, path, args, job) {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), this.timeoutMs);
    let response;
    let body;
    try {
      response = await fetch(this.address + path, {
        method,
        headers: { Authorization: `Bearer ${this.token}`, "Content-Type": "application/json" },
        body: method === "POST" ? JSON.stringify(args) : undefined,
        signal: abort.signal,
        cache: "no-store",
      });
      body = await response.json();
    } catch (error) {
      if (abort.signal.aborted) {
        throw new UnreachableError(`${job}: no answer within ${this.timeoutMs} ms`, { job, remedy: UNREACHABLE_REMEDY });
      }
      throw await this.#whyNoAnswer(job, error);
    } finally {
      clearTimeout(timer);
    }
    if (body === null || typeof body !== "object") {
      throw new UnreachableError(`${job}: the answer is not a JSON object`, { job, status: response.status });
    }
    if (body.error !== undefined && body.result === undefined) throw refusal(body, response.status, job);
    if (body.result === -1) throw new BadArgumentError(body, response.status);
    if (body.ok !== true) throw new JobError(body, response.status);
    return body;
  }

  // The browser says the same for an agent that is not running and for an
  // answer it withholds from a page whose origin the agent does not allow.
  // The agent's health answer, fetched without reading it, tells them apart.
  async #whyNoAnswer(job, error) {
    if (await this.#answers()) return originNotAllowed(job);
    return new UnreachableError(`${job}: no agent answers at ${this.address} (${error.message ?? error})`,
                                { job, remedy: UNREACHABLE_REMEDY });
  }

  async #answers() {
    try {
      await fetch(`${this.address}/v1/health`, { mode: "no-cors", cache: "no-store" });
      return true;
    } catch {
      return false;
    }
  }

  /** The agent's name and version; touches no encoder. */
  version() { return this.#request("POST", "/v1/version", {}, "version"); }

  /** The encoder's version, customer and agent codes and clock. */
  info() { return this.call("info"); }
  /** The number of the wristband on the encoder: reply.wristband ("00A1C30D"). */
  read() { return this.call("read"); }
  /** Issues the guest wristband; options.password: 4 characters for the shoe cabinet. */
  issue(wristband, options = {}) { return this.call("issue", { wristband, password: options.password }); }
  /** Clears the guest wristband; options.checkLocker refuses while a locker is set,
   * options.password also reads its shoe-cabinet password. */
  clear(options = {}) { return this.call("clear", { check_locker: options.checkLocker, password: options.password }); }
  /** The shoe-cabinet password: reply.password. */
  password() { return this.call("password"); }
  lockerGet() { return this.call("locker get"); }
  lockerSet(locker) { return this.call("locker set", { locker: String(locker) }); }
  lockerClear() { return this.call("locker clear"); }
  vipGet() { return this.call("vip get"); }
  vipSet(vipRoom) { return this.call("vip set", { vip_room: String(vipRoom) }); }
  handGet() { return this.call("hand get"); }
  handSet(handNumber, channel) {
    return this.call("hand set", { hand_number: String(handNumber), channel: channel === undefined ? undefined : String(channel) });
  }
  handTypeGet() { return this.call("hand-type get"); }
  /** type: a name ("service-card") or the byte as a number; customer: 1 to 4 hex digits. */
  handTypeSet(type, customer) {
    return this.call("hand-type set", { type: typeof type === "number" ? type.toString(16) : type, customer });
  }
  fitnessRead() { return this.call("fitness read"); }
  fitnessIssue(wristband) { return this.call("fitness issue", { wristband }); }
  fitnessClear() { return this.call("fitness clear"); }
  validityGet() { return this.call("validity get"); }
  validitySet(wristband, validity) { return this.call("validity set", { wristband, validity: String(validity) }); }
  /** The checkout text of the wristband: reply.checkout. */
  qrMake() { return this.call("qr make"); }
  qrDecode(checkout) { return this.call("qr decode", { checkout }); }

  /** The event stream: "hello", "placed", "removed", "error", "recovered". */
  events(options = {}) { return new EventStream(this, options); }

  /** @internal Opens the WebSocket of the event stream. */
  openSocket() {
    const url = `${this.address.replace(/^http/, "ws")}/v1/events`;
    return new WebSocket(url, [EVENTS_PROTOCOL, TOKEN_PROTOCOL_PREFIX + this.token]);
  }
}

/**
 * The agent's events, kept flowing: when the connection drops (the agent
 * restarted, the computer slept) it connects again after a pause that grows
 * from backoff.initialMs by backoff.factor up to backoff.maxMs, and starts
 * over after every connection that opened. A refused token or origin ends it
 * with an "error" of that type, since trying again cannot help.
 *
 * stream.on(name, listener) with the event names of the agent ("placed",
 * "removed", "hello", "error", "recovered"), "*" for every event, "state"
 * ("connecting", "open", "waiting", "closed") and "failure" (an AgentError).
 * Returns a function that removes the listener.
 */
export class EventStream {
  #agent;
  #backoff;
  #listeners = new Map();
  #socket = null;
  #timer = null;
  #pauseMs;
  #closed = false;
  #everOpened = false;
  #saidUnreachable = false;

  constructor(agent, options = {}) {
    this.#agent = agent;
    this.#backoff = { ...DEFAULT_BACKOFF, ...(options.backoff ?? {}) };
    this.#pauseMs = this.#backoff.initialMs;
    /** "connecting", "open", "waiting" (for the next try) or "closed". */
    this.state = "connecting";
    /** How many times the stream connected again after its first connection. */
    this.reconnects = 0;
    queueMicrotask(() => this.#connect());
  }

  on(name, listener) {
    if (!this.#listeners.has(name)) this.#listeners.set(name, new Set());
    this.#listeners.get(name).add(listener);
    return () => this.#listeners.get(name)?.delete(listener);
  }

  /** Ends the stream for good. */
  close() {
    this.#closed = true;
    clearTimeout(this.#timer);
    if (this.#socket) this.#socket.close();
    this.#setState("closed");
  }

  #emit(name, value) {
    for (const listener of this.#listeners.get(name) ?? []) {
      try {
        listener(value);
      } catch (error) {
        queueMicrotask(() => { throw error; });  // a listener's failure is the page's, not the stream's
      }
    }
  }

  #setState(state) {
    if (this.state === state) return;
    this.state = state;
    this.#emit("state", state);
  }

  #connect() {
    if (this.#closed) return;
    this.#setState("connecting");
    let opened = false;
    const socket = this.#agent.openSocket();
    this.#socket = socket;
    socket.onopen = () => {
      opened = true;
      if (this.#everOpened) this.reconnects += 1;
      this.#everOpened = true;
      this.#pauseMs = this.#backoff.initialMs;
      this.#setState("open");
    };
    socket.onmessage = (message) => {
      let event;
      try {
        event = JSON.parse(message.data);
      } catch {
        return;  // not an event: the agent sends JSON objects only
      }
      if (event === null || typeof event !== "object" || typeof event.event !== "string") return;
      this.#emit(event.event, event);
      this.#emit("*", event);
    };
    socket.onclose = (event) => {
      if (this.#socket !== socket || this.#closed) return;
      this.#socket = null;
      const Refusal = CLOSE_REFUSALS[event.code];
      if (Refusal) {
        // The agent refused the stream: trying again cannot help.
        const body = closeRefusal(event.reason, Refusal === TokenError ? "token" : "origin");
        this.#emit("failure", new Refusal(body, Refusal === TokenError ? 401 : 403, "events"));
        this.close();
        return;
      }
      this.#retry(opened);
    };
  }

  // After a drop: ask the agent why when the connection never opened (an
  // agent that refuses the handshake itself tells a page nothing), then wait.
  // A refusal ends the stream; an agent that is not running is said once
  // per outage, and the stream keeps trying.
  async #retry(opened) {
    this.#setState("waiting");
    if (opened) this.#saidUnreachable = false;
    if (!opened) {
      try {
        await this.#agent.version();
      } catch (error) {
        if (error instanceof RefusedError && !(error instanceof BusyError)) {
          this.#emit("failure", error);
          this.close();
          return;
        }
        if (error instanceof UnreachableError && !this.#saidUnreachable) {
          this.#saidUnreachable = true;
          this.#emit("failure", error);
        }
      }
    }
    if (this.#closed) return;
    const pause = this.#pauseMs;
    this.#pauseMs = Math.min(this.#backoff.maxMs, this.#pauseMs * this.#backoff.factor);
    this.#timer = setTimeout(() => this.#connect(), pause);
  }
}
