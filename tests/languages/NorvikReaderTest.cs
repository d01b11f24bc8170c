// The C# class NorvikReader (hosts/NorvikReader.cs) under mono against the
// encoder simulator: the desk's jobs, failures with result code, outcome and
// cause read as the norvik command line reads them, bad arguments, the
// question presenter kept alive through a collection, threads, the raw
// exports, and the example of docs/csharp.md.
//
// Environment (set by csharp_test.sh): NORVIK_ENCODER_SIM, NORVIK_CLI (may be
// empty), NORVIK_VIRTUAL_HID_DIR and NORVIK_CARD_LOGIN_CODE (the simulator and
// the library share them). Argument: the compiled docs example.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Reflection;
using System.Text;
using System.Text.RegularExpressions;
using System.Threading;
using Norvik;

static class NorvikReaderTest
{
    const string Guest = "00A1C30D";

    // norvik-encoder-sim with scene commands on its standard input.
    sealed class Simulator : IDisposable
    {
        readonly Process process;

        public Simulator()
        {
            ProcessStartInfo start = new ProcessStartInfo(Environment.GetEnvironmentVariable("NORVIK_ENCODER_SIM"),
                "--dir " + Environment.GetEnvironmentVariable("NORVIK_VIRTUAL_HID_DIR"));
            start.UseShellExecute = false;
            start.RedirectStandardInput = true;
            start.RedirectStandardOutput = true;
            process = Process.Start(start);
            string first = Line();
            if (first == null || !first.Contains("listening on")) throw new Exception("the simulator did not start: " + first);
        }

        string Line()
        {
            var read = process.StandardOutput.ReadLineAsync();
            return read.Wait(10000) ? read.Result : null;
        }

        public string Command(string line)
        {
            process.StandardInput.WriteLine(line);
            process.StandardInput.Flush();
            string answer = Line();
            if (answer == null || answer.StartsWith("error")) throw new Exception("scene command " + line + ": " + answer);
            return answer;
        }

        // A fresh scene: one wristband of `kind` (or none), every fault undone.
        public void Scene(string kind)
        {
            foreach (string line in new[] { "plug", "answer", "wrong-echo off", "clock-offset 0", "refuse 71 off", "refuse 64 off", "remove" })
                Command(line);
            if (kind != null) Command("place " + kind);
        }

        public void Dispose()
        {
            process.StandardInput.Close();
            if (!process.WaitForExit(5000)) process.Kill();
        }
    }

    static int passed, failed;

    static void Check(bool condition, string what)
    {
        if (condition) return;
        throw new Exception("not so: " + what);
    }

    static void Case(string name, Action body)
    {
        try
        {
            body();
            passed++;
        }
        catch (Exception error)
        {
            failed++;
            Console.WriteLine("FAILED " + name + ": " + error);
        }
    }

    static NorvikException Raised(Action job)
    {
        try { job(); }
        catch (NorvikException error) { return error; }
        throw new Exception("no NorvikException");
    }

    // The command line's reading of the same scene: result, outcome and message
    // (the outcome of each job's result code must be the same).
    static string[] Desk(string arguments)
    {
        ProcessStartInfo start = new ProcessStartInfo(Environment.GetEnvironmentVariable("NORVIK_CLI"), "--json " + arguments);
        start.UseShellExecute = false;
        start.RedirectStandardOutput = true;
        using (Process desk = Process.Start(start))
        {
            string json = desk.StandardOutput.ReadToEnd();
            desk.WaitForExit();
            Func<string, string> field = name => Regex.Match(json, "\"" + name + "\":(\"[^\"]*\"|-?[0-9]+)").Groups[1].Value.Trim('"');
            return new[] { field("result"), field("outcome"), field("message") };
        }
    }

    struct Failure
    {
        public string Scene, DeskArguments;
        public Action<NorvikReader> Job;
        public Outcome Outcome;
        public int Result, Cause;
    }

    static int Main(string[] arguments)
    {
        NorvikReader reader = new NorvikReader();
        using (Simulator sim = new Simulator())
        {
            Case("guest wristband read, issued and cleared with its password", () =>
            {
                sim.Scene("guest " + Guest);
                Check(reader.Read() == Guest, "read");
                Check(reader.Issue("a1c30d") == Guest, "issue, filled up and upper case");
                Check(sim.Command("show").Contains("guest " + Guest + " issued"), "issued on the simulator");
                string password = reader.Password();
                Cleared cleared = reader.ClearWithPassword();
                Check(cleared.Wristband == Guest && cleared.Password == password && password.Length == 4, "cleared with password");
                Check(reader.Issue(Guest, "7x2!") == Guest && reader.Password() == "7x2!", "issue with a password");
                Check(reader.Clear() == Guest, "clear");
            });

            Case("records written and read back", () =>
            {
                sim.Scene("guest " + Guest);
                Check(reader.LockerGet() == null, "no locker");
                Check(reader.LockerSet("17") == "0017" && reader.LockerGet() == "0017", "locker 0017");
                reader.LockerClear();
                Check(reader.LockerGet() == null, "locker cleared");
                Check(reader.VipSet("305") == "0305" && reader.VipGet() == "0305", "VIP room");
                HandRecord hand = reader.HandSet("2781", "female");
                Check(hand.Record == "278102A4" && hand.ChannelName == "female guests" && hand.CheckOk, "hand set");
                Check(reader.HandGet().Record == "278102A4", "hand get");
                HandTypeRecord type = reader.HandTypeSet("service-card", "0x1a2");
                Check(type.Record == "01A28023" && type.TypeName == "service card", "hand type set");
                Check(reader.HandTypeGet().Record == "01A28023", "hand type get");
                reader.ValiditySet(Guest, 5);
                DateTime until = reader.ValidityGet();
                Check(Math.Abs((until - DateTime.Now.AddHours(5)).TotalMinutes) < 2, "validity 5 hours: " + until);
                sim.Scene("fitness 11223344");
                sim.Command("fitness-locker 00000107");
                Check(reader.FitnessIssue("11223344") == "11223344" && reader.FitnessRead() == "00000107", "fitness");
                reader.FitnessClear();
                sim.Command("clock-offset 120");
                EncoderInfo info = reader.Info();
                Check(info.Version.Length == 4 && info.Clock != null && Math.Abs(info.Clock.DifferenceSeconds - 120) <= 10, "info");
            });

            Failure[] failures =
            {
                new Failure { Scene = null, DeskArguments = "read", Job = r => r.Read(), Outcome = Outcome.NoWristband, Result = 2, Cause = 9 },
                new Failure { Scene = "fitness 11223344", DeskArguments = "issue " + Guest, Job = r => r.Issue(Guest), Outcome = Outcome.WrongKind, Result = 8, Cause = 8 },
                new Failure { Scene = "guest " + Guest + "|locker 30303137", DeskArguments = "clear --check-locker", Job = r => r.Clear(true), Outcome = Outcome.LockerSet, Result = 6, Cause = 8 },
                new Failure { Scene = "guest " + Guest + "|clock-offset 3600", DeskArguments = "issue " + Guest, Job = r => r.Issue(Guest), Outcome = Outcome.Clock, Result = 7, Cause = 8 },
                new Failure { Scene = "guest " + Guest + "|refuse 64 9", DeskArguments = "read", Job = r => r.Read(), Outcome = Outcome.Refused, Result = 11, Cause = 8 },
                new Failure { Scene = "guest " + Guest + "|refuse 71 4", DeskArguments = "clear --password", Job = r => r.ClearWithPassword(), Outcome = Outcome.PasswordUnread, Result = 22, Cause = 8 },
                new Failure { Scene = "guest " + Guest, DeskArguments = "fitness clear", Job = r => r.FitnessClear(), Outcome = Outcome.WrongKind, Result = 8, Cause = 8 },
                new Failure { Scene = "guest " + Guest, DeskArguments = "fitness read", Job = r => { r.FitnessRead(); }, Outcome = Outcome.WrongKind, Result = 8, Cause = 8 },
                new Failure { Scene = "guest " + Guest + "|unplug", DeskArguments = "password", Job = r => r.Password(), Outcome = Outcome.NoEncoder, Result = 1, Cause = 1 },
                // The identity read checks nothing: its 0 after a missed reply is no success.
                new Failure { Scene = "guest " + Guest + "|miss 56", DeskArguments = "hand-type set service-card", Job = r => r.HandTypeSet("service-card"), Outcome = Outcome.Link, Result = 0, Cause = 5 },
            };
            NorvikReader.SetQuestionPresenter(text => false);  // no line on standard error
            foreach (Failure f in failures)
            {
                Failure c = f;
                Case("failure " + c.Outcome + " " + c.Result, () =>
                {
                    string[] scene = (c.Scene ?? "").Split('|');
                    sim.Scene(c.Scene == null ? null : scene[0]);
                    for (int i = 1; i < scene.Length; i++) sim.Command(scene[i]);
                    NorvikException error = Raised(() => c.Job(reader));
                    Check(error.Outcome == c.Outcome && error.Result == c.Result, "outcome and result: " + error.Message);
                    Check(error.Cause.Code == c.Cause, "cause " + c.Cause + ": " + error.Cause);
                    Check(error.Message.Contains(error.Sentence) && error.Remedy.Length > 0 && error.Message.Contains(error.Remedy.Substring(1)),
                          "the message carries the sentence and the remedy");
                    if (c.Outcome == Outcome.PasswordUnread) Check(error.Wristband == Guest, "the cleared wristband");
                    if (string.IsNullOrEmpty(Environment.GetEnvironmentVariable("NORVIK_CLI"))) return;
                    sim.Scene(c.Scene == null ? null : scene[0]);  // the same scene again for the command line
                    for (int i = 1; i < scene.Length; i++) sim.Command(scene[i]);
                    string[] desk = Desk(c.DeskArguments);
                    Check(desk[0] == error.Result.ToString() && desk[1] == error.OutcomeWord,
                          "the command line reads it alike: " + string.Join(" | ", desk));
                });
            }
            NorvikReader.SetQuestionPresenter(null);

            Case("bad arguments send nothing", () =>
            {
                sim.Scene("guest " + Guest);
                string shown = sim.Command("show");
                Action[] jobs =
                {
                    () => reader.Issue("00A1C30DE"), () => reader.Issue("0x1234"), () => reader.Issue(null),
                    () => reader.Issue(Guest, "abc"), () => reader.LockerSet("12345"), () => reader.VipSet("-1"),
                    () => reader.HandSet("2781", "left"), () => reader.HandTypeSet("0x1FF"),
                    () => reader.HandTypeSet("service-card", "12345"), () => reader.ValiditySet(Guest, 256),
                };
                foreach (Action job in jobs)
                {
                    NorvikException error = Raised(job);
                    Check(error.Outcome == Outcome.BadArgument && error.Result == -1 && error.Sentence.EndsWith("nothing was sent"), error.Message);
                }
                Check(sim.Command("show") == shown, "nothing changed on the wristband");
            });

            Case("the question presenter survives a collection and hears the clock question", () =>
            {
                List<string> questions = new List<string>();
                NorvikReader.SetQuestionPresenter(text => { questions.Add(text); throw new InvalidOperationException("stays in C#"); });
                GC.Collect();
                GC.WaitForPendingFinalizers();
                GC.Collect();
                sim.Scene("guest " + Guest);
                sim.Command("clock-offset 3600");
                Check(Raised(() => reader.Issue(Guest)).Outcome == Outcome.Clock, "clock refused");
                Check(Raised(() => reader.ValiditySet(Guest, 1)).Outcome == Outcome.Clock, "clock refused again");
                NorvikReader.SetQuestionPresenter(null);
                Check(questions.Count == 2 && questions[0].Contains("电脑时钟"), "asked twice: " + questions.Count);
            });

            Case("threads share the encoder one call at a time", () =>
            {
                sim.Scene("guest " + Guest);
                List<string> numbers = new List<string>();
                Thread[] threads = new Thread[3];
                for (int t = 0; t < threads.Length; t++)
                {
                    threads[t] = new Thread(() => { for (int i = 0; i < 3; i++) { string n = reader.Read(); lock (numbers) numbers.Add(n); } });
                    threads[t].Start();
                }
                foreach (Thread thread in threads) thread.Join(60000);
                Check(numbers.Count == 9 && numbers.TrueForAll(n => n == Guest), "nine reads: " + numbers.Count);
            });

            Case("raw exports", () =>
            {
                byte[] text = new byte[4];
                Check(NorvikReader.TestFunc(text) == 0 && Encoding.ASCII.GetString(text) == "1234", "TestFunc");
                sim.Scene("guest " + Guest);
                byte[] uid = new byte[8];
                Check(NorvikReader.pbReadRFID(uid) == 0 && Encoding.ASCII.GetString(uid) == Guest, "pbReadRFID");
                Check(NorvikReader.LastCause().Code == 0, "no cause after success");
            });

            Case("the example of docs/csharp.md", () =>
            {
                sim.Scene("guest " + Guest);
                StringWriter output = new StringWriter();
                TextWriter console = Console.Out;
                Console.SetOut(output);
                object status;
                MethodInfo main = Assembly.LoadFrom(arguments[0]).EntryPoint;
                try { status = main.Invoke(null, main.GetParameters().Length == 0 ? null : new object[] { new string[0] }); }
                finally { Console.SetOut(console); }
                Check((int)status == 0, "exit status " + status + ": " + output);
                Check(Regex.IsMatch(output.ToString(), "^issued 00A1C30D, locker 0017\r?\ncleared 00A1C30D, password [0-9]{4}\r?\n$"), output.ToString());
            });
        }
        Console.WriteLine(passed + " passed, " + failed + " failed");
        return failed == 0 ? 0 : 1;
    }
}
