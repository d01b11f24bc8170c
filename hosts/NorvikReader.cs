// NorvikReader.cs: NorvikReader_Pub.dll from C# (.NET Framework 4 and later,
// mono): the P/Invoke declarations of every export, and over them the front
// desk's jobs (Read, Issue, Clear, ...) with wristband numbers as text and
// failures as a NorvikException that carries the result code and the cause.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Runtime.InteropServices;
using System.Text;

namespace Norvik
{
    /// <summary>The exports of NorvikReader_Pub.dll (static, as declared in
    /// NorvikReader.h) and the desk's jobs over them (instance methods).</summary>
    public sealed class NorvikReader
    {
        public const string Dll = "NorvikReader_Pub.dll";
        // stdcall on 32-bit Windows; ignored on 64-bit, which has one convention.
        private const CallingConvention Call = CallingConvention.StdCall;

        // Encoder: connection, identity, maintenance, clock and sound.
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern void CloseReader();
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int OpenReader(int unused);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int GetReaderVersion(byte[] buf9);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int GetReaderVersion_Ext(byte[] buf17);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int TestFunc(byte[] buf4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int BootReader();
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int READ_HWEEPROM(int address, byte[] out2);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int WRITE_HWEEPROM(int address, int value);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int GetOptSpeed(byte[] buf2);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int SetOptSpeed(byte[] speed2);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int EraseFlashPage(int address);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int GetFlashData(int address, byte[] buf16);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int SetFlashData(int address, byte[] data4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int GetRTC(byte[] buf6);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int SetRTC(int unused);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int pbSetRTC(int unused);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int pbGetRTC(byte[] text12);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int RDSound(int pattern);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int pbSound(int pattern);

        // Card access primitives.
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int LoginCard(byte[] code4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int ReadEM4305BLK(int block, byte[] out4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int ReadTrace(byte[] buf4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int ReadKey(byte[] buf4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int WriteKEY(byte[] key4);

        // Wristband numbers.
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int ReadRFID(byte[] uid4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int FastReadRFID(byte[] uid4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int GetProxyCode(byte[] code4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int Read4100RFID(byte[] id5);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int Write4100RFID(byte[] id5);

        // Guest wristband issue and clear.
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int SetCard(byte[] uid4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int FastSetCard(byte[] uid4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int SetCard2(byte[] uid4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int ClearCard(byte[] uid4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int ClearCard2(byte[] uid4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int ClearCardExt(byte[] uid4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int ClearCardGetPWD(byte[] buf8);

        // Locker, VIP room, hand number and hand type.
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int GetHandId(byte[] rec4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int SetHandId(byte[] rec4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int GetHandType(byte[] rec4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int SetHandType(byte[] rec4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int SetLocker(byte[] num4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int GetLocker(byte[] num4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int ReadLocker(byte[] num4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int GetVipRoom(byte[] num4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int SetVipRoom(byte[] num4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int ClearLocker();
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int ClearLocker2();

        // Fitness wristbands.
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int GetFitCard(byte[] num4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int SetFitCard(byte[] num4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int ClearFitCard();

        // Shoe-cabinet password, validity time and service cards.
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int GetShoesBarPassword(byte[] pwd4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int SetCardWithShoesBarPwd(byte[] first4, byte[] second4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int SetCardTime(byte[] uid4, int validity);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int GetValidTime(byte[] dt6);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int CloneServiceCard(byte[] data8);

        // Checkout QR payload.
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int BulidQrCode(int byte2, int byte3, int handNumber, byte[] code26);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int BulidQrCode2(int handNumber, byte[] record11);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int pbBulidQrCodeStr(byte[] text52);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int pbBulidQrCodeStr2(byte[] text22);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int DecodeQrCode(byte[] code26, byte[] decoded10);

        // Text twins: hex text, no terminating zero.
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int pbReadRFID(byte[] text8);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int pbSetCard(byte[] text8);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int pbClearCard(byte[] text8);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int pbClearCardExt(byte[] text8);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int pbGetLocker(byte[] buf4);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int pbGetHandId(byte[] text8);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int pbSetHandId(byte[] text8);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int pbGetHandType(byte[] text8);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int pbRead4100RFID(byte[] text10);

        // The clock question: caption and text are zero-terminated UTF-8 (see Utf8);
        // return 6 (Yes) or 7 (No). Keep the delegate referenced while it is registered.
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate int QuestionHandler(IntPtr caption, IntPtr text);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern void SetQuestionHandler(QuestionHandler handler);

        // The trace: every 20-byte report (direction 0 sent, 1 received), the
        // card-login code masked. Keep the delegate referenced while it is registered.
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate void TraceHandler(int direction, IntPtr report20);
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern void SetTraceHandler(TraceHandler handler);

        // The cause of the last export's outcome on this thread: a NORVIK_CAUSE_ code, and
        // one line of text (zero-terminated, at most size - 1 bytes) in the buffer.
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int GetLastCause(byte[] text, int size);

        // The outcome of the last export on this thread (a NORVIK_OUTCOME_ code, see Outcome), and
        // one part of it as text (zero-terminated, at most size - 1 bytes): 0 its word, 1 its
        // sentence, 2 its remedy.
        [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern int GetLastOutcome(int part, byte[] text, int size);

        /// <summary>The zero-terminated UTF-8 text a question handler receives.</summary>
        public static string Utf8(IntPtr text)
        {
            if (text == IntPtr.Zero) return string.Empty;
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0) length++;
            byte[] bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }

        // ==== The desk's jobs ====
        // One method per job of the desk (the norvik command line, the web agent;
        // docs/json.md), the job's words in PascalCase ("hand-type get" is
        // HandTypeGet), its arguments checked as the desk checks them before
        // anything is sent. Whether a job was done is the library's to say
        // (GetLastOutcome): a job whose export was not done throws a
        // NorvikException with the library's outcome, sentence, remedy and cause,
        // and uses none of the export's data. Every job finds the encoder afresh;
        // calls from several threads run one after the other in the library, and
        // each exchange may block the calling thread for up to 2 s.

        private const int TextSize = 512;
        private const int OutcomeWordPart = 0;
        private const int OutcomeSentencePart = 1;
        private const int OutcomeRemedyPart = 2;
        private const byte Blank = 0x20;
        private const string ArgumentRemedy = "give the argument in the form the message names and call the job again";

        /// <summary>Access channels by the desk's names, with the words it shows.</summary>
        public static readonly Named[] Channels =
        {
            new Named(0, "any", "no restriction"), new Named(1, "male", "male guests"), new Named(2, "female", "female guests"),
            new Named(3, "male-vip", "male VIP guests"), new Named(4, "female-vip", "female VIP guests"),
        };

        /// <summary>Hand types by the desk's names, with the words it shows.</summary>
        public static readonly Named[] HandTypes =
        {
            new Named(0x45, "issue-card", "guest issue card"), new Named(0x42, "clear-card", "guest clear card"),
            new Named(0x52, "replacement-card", "guest replacement card"), new Named(0x80, "service-card", "service card"),
            new Named(0x90, "manager-card", "manager emergency card"), new Named(0xA0, "setting-card", "cabinet-lock setting card"),
        };

        /// <summary>The cause of the last export called on this thread (read it right after the export).</summary>
        public static Cause LastCause()
        {
            byte[] text = new byte[TextSize];
            int code = GetLastCause(text, text.Length);
            int length = Array.IndexOf(text, (byte)0);
            return new Cause(code, Encoding.UTF8.GetString(text, 0, length < 0 ? text.Length : length));
        }

        private static string LastOutcomePart(int part, out int kind)
        {
            byte[] text = new byte[TextSize];
            kind = GetLastOutcome(part, text, text.Length);
            int length = Array.IndexOf(text, (byte)0);
            return Encoding.UTF8.GetString(text, 0, length < 0 ? text.Length : length);
        }

        /// <summary>What the library says of the last export called on this thread (read it right after the export).</summary>
        public static ExportOutcome LastOutcome()
        {
            int kind;
            string word = LastOutcomePart(OutcomeWordPart, out kind);
            string sentence = LastOutcomePart(OutcomeSentencePart, out kind);
            string remedy = LastOutcomePart(OutcomeRemedyPart, out kind);
            return new ExportOutcome((Outcome)kind, word, sentence, remedy);
        }

        // Runs one export and reads its cause and outcome on the same thread;
        // throws unless the library says it was done. `cleared`: the number of a
        // wristband cleared without its password.
        private static void Run(string job, Func<int> export, Func<string> cleared = null)
        {
            int result = export();
            Cause cause = LastCause();
            ExportOutcome outcome = LastOutcome();
            if (outcome.Kind == Outcome.Done) return;
            string wristband = outcome.Kind == Outcome.PasswordUnread && cleared != null ? cleared() : null;
            throw new NorvikException(job, result, outcome, cause, wristband);
        }

        private static byte[] Record(string job, Func<byte[], int> export, int size)
        {
            byte[] buffer = new byte[size];
            Run(job, () => export(buffer));
            return buffer;
        }

        // ---- Argument checks: a canonical value, or BadArgument naming the argument. ----

        private static NorvikException Bad(string job, string name, object given, string want)
        {
            string shown = given is string ? "\"" + Shown((string)given) + "\"" : Convert.ToString(given, CultureInfo.InvariantCulture);
            return new NorvikException(job, -1, new ExportOutcome(Outcome.BadArgument, null, "bad " + name + " " + shown + ": " + want + "; nothing was sent", ArgumentRemedy), new Cause(0, ""), null);
        }

        private static string Shown(string text)
        {
            const int longest = 40;
            StringBuilder shown = new StringBuilder();
            foreach (char c in text.Length > longest ? text.Substring(0, longest) : text) shown.Append(c >= 0x20 && c < 0x7F ? c : '?');
            return text.Length > longest ? shown + "..." : shown.ToString();
        }

        private static bool AllHex(string text)
        {
            foreach (char c in text) if (Uri.IsHexDigit(c) == false) return false;
            return true;
        }

        private static bool AllDigits(string text)
        {
            foreach (char c in text) if (c < '0' || c > '9') return false;
            return true;
        }

        // 1 to `width` hex digits (after a "0x" where `prefix` allows one), filled up on the left.
        private static byte[] HexArgument(string job, string name, string given, int width, string want, bool prefix)
        {
            string text = given ?? "";
            if (prefix && text.Length > 2 && (text.StartsWith("0x", StringComparison.Ordinal) || text.StartsWith("0X", StringComparison.Ordinal))) text = text.Substring(2);
            if (text.Length < 1 || text.Length > width || !AllHex(text)) throw Bad(job, name, given, want);
            return FromHex(text.PadLeft(width, '0'));
        }

        private static byte[] WristbandArgument(string job, string given)
        {
            return HexArgument(job, "wristband", given, 8, "give 1 to 8 hexadecimal digits", false);
        }

        private static string Digits4Argument(string job, string name, string given)
        {
            if (given == null || given.Length < 1 || given.Length > 4 || !AllDigits(given)) throw Bad(job, name, given, "give 1 to 4 decimal digits");
            return given.PadLeft(4, '0');
        }

        private static int ByteArgument(string job, string name, string given, string want)
        {
            string text = given ?? "";
            bool hex = text.Length > 2 && (text.StartsWith("0x", StringComparison.Ordinal) || text.StartsWith("0X", StringComparison.Ordinal));
            string digits = hex ? text.Substring(2) : text;
            if (digits.Length < 1 || digits.Length > 3 || !(hex ? AllHex(digits) : AllDigits(digits))) throw Bad(job, name, given, want);
            int value = int.Parse(digits, hex ? NumberStyles.HexNumber : NumberStyles.None, CultureInfo.InvariantCulture);
            if (value > byte.MaxValue) throw Bad(job, name, given, want);
            return value;
        }

        private static int NamedArgument(string job, string name, string given, Named[] names, bool hexByte)
        {
            foreach (Named entry in names) if (entry.Name == given) return entry.Value;
            string words = string.Join(", ", Array.ConvertAll(names, n => n.Name));
            if (hexByte) return HexArgument(job, name, given, 2, "give one of " + words + ", or a hex byte", true)[0];
            return ByteArgument(job, name, given, "give one of " + words + ", or a number from 0 to 255");
        }

        private static byte[] PasswordArgument(string job, string given)
        {
            bool printable = given != null && given.Length == 4;
            if (printable) foreach (char c in given) printable &= c >= 0x20 && c < 0x7F;
            if (!printable) throw Bad(job, "password", given, "give exactly 4 printable characters");
            return Encoding.ASCII.GetBytes(given);
        }

        // ---- Conversions ----

        /// <summary>Upper-case hex text of bytes, byte 0 first ("00A1C30D").</summary>
        public static string ToHex(byte[] bytes, int start, int count)
        {
            StringBuilder text = new StringBuilder(count * 2);
            for (int i = start; i < start + count; i++) text.Append(bytes[i].ToString("X2", CultureInfo.InvariantCulture));
            return text.ToString();
        }

        private static byte[] FromHex(string text)
        {
            byte[] bytes = new byte[text.Length / 2];
            for (int i = 0; i < bytes.Length; i++) bytes[i] = byte.Parse(text.Substring(2 * i, 2), NumberStyles.HexNumber, CultureInfo.InvariantCulture);
            return bytes;
        }

        private static string Characters(byte[] bytes, int start, int count)
        {
            return Encoding.GetEncoding("ISO-8859-1").GetString(bytes, start, count);
        }

        private static string Label(Named[] names, int value)
        {
            foreach (Named entry in names) if (entry.Value == value) return entry.Label;
            return "unrecognised";
        }

        private static byte CheckByte(byte[] record) { return (byte)(record[0] ^ record[1] ^ record[2]); }

        private static int FromBcd(byte value) { return (value >> 4) * 10 + (value & 0x0F); }

        // Year modulo 100: 70..99 are the 1900s (the stamps count from 1970).
        private static DateTime LocalDateTime(int year2, int month, int day, int hour, int minute, int second)
        {
            const int firstYearOf1900s = 70;
            int year = (year2 % 100 >= firstYearOf1900s ? 1900 : 2000) + year2 % 100;
            return new DateTime(year, month, day, hour, minute, second, DateTimeKind.Local);
        }

        // ---- Wristbands ----

        /// <summary>The number of the wristband on the encoder: eight hex digits ("00A1C30D").</summary>
        public string Read()
        {
            return ToHex(Record("read", ReadRFID, 4), 0, 4);
        }

        /// <summary>Issues the guest wristband (its number as Read() gives it); returns the number the encoder answered.</summary>
        public string Issue(string wristband)
        {
            byte[] uid = WristbandArgument("issue", wristband);
            Run("issue", () => SetCard(uid));
            return ToHex(uid, 0, 4);
        }

        /// <summary>Issues the guest wristband with a shoe-cabinet password of 4 characters.</summary>
        public string Issue(string wristband, string password)
        {
            byte[] uid = WristbandArgument("issue", wristband);
            byte[] pwd = PasswordArgument("issue", password);
            // The number goes in the encoder's (wire) order, the password as given.
            byte[] wire = { uid[3], uid[2], uid[1], uid[0] };
            Run("issue", () => SetCardWithShoesBarPwd(wire, pwd));
            return ToHex(uid, 0, 4);
        }

        /// <summary>Clears the guest wristband on the encoder and returns its number; with
        /// checkLocker, refuses (Outcome.LockerSet) while it carries a locker number.</summary>
        public string Clear(bool checkLocker = false)
        {
            byte[] buffer = new byte[4];
            if (checkLocker) Run("clear", () => ClearCardExt(buffer));
            else Run("clear", () => ClearCard(buffer));
            return ToHex(buffer, 0, 4);
        }

        /// <summary>Clears the guest wristband and reads its shoe-cabinet password (the desk's clear with password).</summary>
        public Cleared ClearWithPassword()
        {
            byte[] buffer = new byte[8];
            Run("clear", () => ClearCardGetPWD(buffer), () => ToHex(buffer, 0, 4));
            return new Cleared(ToHex(buffer, 0, 4), Characters(buffer, 4, 4));
        }

        /// <summary>The shoe-cabinet password of the wristband, 4 characters.</summary>
        public string Password()
        {
            return Characters(Record("password", GetShoesBarPassword, 4), 0, 4);
        }

        // ---- Locker and VIP room ----

        /// <summary>The locker number as four digits ("0017"), null when it carries none.</summary>
        public string LockerGet()
        {
            byte[] number = Record("locker get", GetLocker, 4);
            bool blank = Array.TrueForAll(number, b => b == Blank), zero = Array.TrueForAll(number, b => b == 0);
            return blank || zero ? null : Characters(number, 0, 4);
        }

        /// <summary>Writes the locker number (1 to 4 digits); returns its four digits.</summary>
        public string LockerSet(string locker)
        {
            string digits = Digits4Argument("locker set", "locker", locker);
            Run("locker set", () => SetLocker(Encoding.ASCII.GetBytes(digits)));
            return digits;
        }

        /// <summary>Removes the locker number (four blanks).</summary>
        public void LockerClear()
        {
            Run("locker clear", ClearLocker2);
        }

        /// <summary>The VIP room number as four digits, null when it carries none.</summary>
        public string VipGet()
        {
            byte[] number = Record("vip get", GetVipRoom, 4);
            return Array.TrueForAll(number, b => b == 0) ? null : Characters(number, 0, 4);
        }

        /// <summary>Writes the VIP room number (1 to 4 digits); returns its four digits.</summary>
        public string VipSet(string vipRoom)
        {
            string digits = Digits4Argument("vip set", "vip_room", vipRoom);
            Run("vip set", () => SetVipRoom(Encoding.ASCII.GetBytes(digits)));
            return digits;
        }

        // ---- Hand number and hand type ----

        private static HandRecord Hand(byte[] record)
        {
            return new HandRecord(ToHex(record, 0, 2), record[2], Label(Channels, record[2]), CheckByte(record) == record[3], ToHex(record, 0, 4));
        }

        private static HandTypeRecord HandType(byte[] record)
        {
            return new HandTypeRecord(ToHex(record, 0, 2), ToHex(record, 2, 1), Label(HandTypes, record[2]), CheckByte(record) == record[3], ToHex(record, 0, 4));
        }

        /// <summary>The hand-number record: hand number, access channel, check byte.</summary>
        public HandRecord HandGet()
        {
            return Hand(Record("hand get", GetHandId, 4));
        }

        /// <summary>Writes the hand number (1 to 4 digits) with its access channel (a name of
        /// Channels, or 0..255) and check byte; returns the record sent.</summary>
        public HandRecord HandSet(string handNumber, string channel = "any")
        {
            const string job = "hand set";
            byte[] digits = FromHex(Digits4Argument(job, "hand_number", handNumber));  // 2781 is 0x27, 0x81 (BCD)
            byte[] record = { digits[0], digits[1], (byte)NamedArgument(job, "channel", channel, Channels, false), 0 };
            record[3] = CheckByte(record);
            byte[] sent = (byte[])record.Clone();
            Run(job, () => SetHandId(record));
            return Hand(sent);
        }

        /// <summary>The hand-type record: customer code, hand type, check byte.</summary>
        public HandTypeRecord HandTypeGet()
        {
            return HandType(Record("hand-type get", GetHandType, 4));
        }

        /// <summary>Writes the hand type (a name of HandTypes, or a hex byte) with the customer
        /// code (1 to 4 hex digits; null: the encoder's own) and check byte; returns the record sent.</summary>
        public HandTypeRecord HandTypeSet(string type, string customer = null)
        {
            const string job = "hand-type set";
            byte kind = (byte)NamedArgument(job, "type", type, HandTypes, true);
            byte[] code;
            if (customer == null)
            {
                byte[] identity = Record(job, GetReaderVersion, 9);
                code = new[] { identity[7], identity[8] };
            }
            else
            {
                code = HexArgument(job, "customer", customer, 4, "give 1 to 4 hexadecimal digits", true);
            }
            byte[] record = { code[0], code[1], kind, 0 };
            record[3] = CheckByte(record);
            byte[] sent = (byte[])record.Clone();
            Run(job, () => SetHandType(record));
            return HandType(sent);
        }

        // ---- Fitness wristbands ----

        /// <summary>The inner code of the locker the fitness wristband took (8 hex digits).</summary>
        public string FitnessRead()
        {
            return ToHex(Record("fitness read", GetFitCard, 4), 0, 4);
        }

        /// <summary>Issues a fitness wristband with the given number; returns the number answered.</summary>
        public string FitnessIssue(string wristband)
        {
            byte[] uid = WristbandArgument("fitness issue", wristband);
            Run("fitness issue", () => SetFitCard(uid));
            return ToHex(uid, 0, 4);
        }

        /// <summary>Clears the fitness wristband on the encoder.</summary>
        public void FitnessClear()
        {
            Run("fitness clear", ClearFitCard);
        }

        // ---- Validity ----

        /// <summary>The end of the wristband's validity, local time.</summary>
        public DateTime ValidityGet()
        {
            byte[] dt = Record("validity get", GetValidTime, 6);
            return LocalDateTime(FromBcd(dt[0]), FromBcd(dt[1]), FromBcd(dt[2]), FromBcd(dt[3]), FromBcd(dt[4]), FromBcd(dt[5]));
        }

        /// <summary>Issues the guest wristband with a validity value (0..255; the simulator counts hours).</summary>
        public string ValiditySet(string wristband, int validity)
        {
            const string job = "validity set";
            byte[] uid = WristbandArgument(job, wristband);
            int value = ByteArgument(job, "validity", validity.ToString(CultureInfo.InvariantCulture), "give a number from 0 to 255");
            Run(job, () => SetCardTime(uid, value));
            return ToHex(uid, 0, 4);
        }

        // ---- The encoder ----

        private ClockReading EncoderClock(string job)
        {
            byte[] text = new byte[12];
            Run(job, () => pbGetRTC(text));
            string digits = Encoding.ASCII.GetString(text);
            if (!AllDigits(digits)) return null;
            int[] f = new int[6];
            for (int i = 0; i < 6; i++) f[i] = int.Parse(digits.Substring(2 * i, 2), CultureInfo.InvariantCulture);
            DateTime clock = LocalDateTime(f[0], f[1], f[2], f[3], f[4], f[5]);
            DateTime now = DateTime.Now;
            now = now.AddTicks(-(now.Ticks % TimeSpan.TicksPerSecond));
            return new ClockReading(clock, now, (long)(clock.ToUniversalTime() - now.ToUniversalTime()).TotalSeconds);
        }

        /// <summary>The encoder's version, customer and agent codes and its clock.</summary>
        public EncoderInfo Info()
        {
            byte[] identity = new byte[17];
            Run("info", () => GetReaderVersion_Ext(identity));
            StringBuilder version = new StringBuilder();
            for (int i = 1; i < 5; i++) version.Append(identity[i] >= 0x20 && identity[i] < 0x7F ? (char)identity[i] : '?');
            return new EncoderInfo(version.ToString(), ToHex(identity, 7, 2), ToHex(identity, 9, 2), EncoderClock("info"));
        }

        /// <summary>The encoder's clock and its difference to the PC's.</summary>
        public ClockReading ClockGet()
        {
            ClockReading clock = EncoderClock("clock get");
            if (clock == null) throw new NorvikException("clock get", 0, new ExportOutcome(Outcome.Failed, null, "the encoder's clock is not a date", ""), LastCause(), null);
            return clock;
        }

        // ---- The clock question ----

        private static readonly object QuestionLock = new object();
        // Held, never read: the reference keeps the delegate alive while the library holds it.
#pragma warning disable 414
        private static QuestionHandler question;
#pragma warning restore 414

        /// <summary>Presents the clock question of the issue exports: the presenter gets the
        /// question's text and answers it (true for Yes; the library does not use the answer).
        /// The class keeps it alive while it is set; null restores the library's default.</summary>
        public static void SetQuestionPresenter(Func<string, bool> presenter)
        {
            lock (QuestionLock)
            {
                QuestionHandler handler = null;
                if (presenter != null)
                {
                    handler = (caption, text) =>
                    {
                        try { return presenter(Utf8(text)) ? 6 : 7; }
                        catch (Exception) { return 7; }  // an exception must not cross into the library
                    };
                }
                SetQuestionHandler(handler);
                question = handler;
            }
        }
    }

    /// <summary>The kinds of outcome (NORVIK_OUTCOME_ of the header, the "outcome" words of
    /// docs/json.md in PascalCase); the norvik command line exits with the kind's code.</summary>
    public enum Outcome { Done, Failed, BadArgument, NoEncoder, NoWristband, Refused, WrongKind, Clock, LockerSet, PasswordUnread, CheckByte, Link, BadData }

    /// <summary>Why the last export on this thread ended as it did: a NORVIK_CAUSE_ code and one line in words.</summary>
    public sealed class Cause
    {
        public Cause(int code, string text) { Code = code; Text = text; }
        public int Code { get; private set; }
        public string Text { get; private set; }
        public override string ToString() { return Code + " " + Text; }
    }

    /// <summary>What the library says of an export (GetLastOutcome): the kind of outcome,
    /// which tells whether the export's data may be used, its word, a sentence and a remedy.</summary>
    public sealed class ExportOutcome
    {
        /// <param name="word">the library's word; null: the kind's name as docs/json.md spells it</param>
        public ExportOutcome(Outcome kind, string word, string sentence, string remedy)
        {
            Kind = kind;
            Word = word ?? Spelled(kind);
            Sentence = sentence;
            Remedy = remedy;
        }
        public Outcome Kind { get; private set; }
        public string Word { get; private set; }
        public string Sentence { get; private set; }
        public string Remedy { get; private set; }

        // BadArgument as "bad-argument".
        private static string Spelled(Outcome kind)
        {
            StringBuilder word = new StringBuilder();
            foreach (char c in kind.ToString())
            {
                if (char.IsUpper(c) && word.Length > 0) word.Append('-');
                word.Append(char.ToLowerInvariant(c));
            }
            return word.ToString();
        }
    }

    /// <summary>A job that was not done: the job, the library's result code (-1: a bad argument,
    /// nothing was sent), the library's outcome with its sentence and remedy, and its cause.</summary>
    [Serializable]
    public sealed class NorvikException : Exception
    {
        public NorvikException(string job, int result, ExportOutcome outcome, Cause cause, string wristband)
            : base(Describe(job, result, outcome, cause))
        {
            Job = job;
            Result = result;
            Outcome = outcome.Kind;
            OutcomeWord = outcome.Word;
            Sentence = outcome.Sentence;
            Remedy = outcome.Remedy;
            Cause = cause;
            Wristband = wristband;
        }

        public string Job { get; private set; }
        public int Result { get; private set; }
        public Outcome Outcome { get; private set; }
        /// <summary>The outcome as docs/json.md spells it ("no-wristband").</summary>
        public string OutcomeWord { get; private set; }
        /// <summary>The library's sentence for the outcome.</summary>
        public string Sentence { get; private set; }
        public Cause Cause { get; private set; }
        /// <summary>Outcome.PasswordUnread: the wristband that was cleared all the same.</summary>
        public string Wristband { get; private set; }
        /// <summary>What to do about it, in words.</summary>
        public string Remedy { get; private set; }

        private static string Describe(string job, int result, ExportOutcome outcome, Cause cause)
        {
            string text = job + ": " + outcome.Sentence + " [result " + result + "]";
            if (cause != null && cause.Code != 0 && cause.Text.Length > 0) text += "; " + cause.Text;
            string remedy = outcome.Remedy;
            return remedy.Length > 0 ? text + ". " + char.ToUpperInvariant(remedy[0]) + remedy.Substring(1) : text;
        }
    }

    /// <summary>A value with the desk's argument name and the words it shows.</summary>
    public sealed class Named
    {
        public Named(int value, string name, string label) { Value = value; Name = name; Label = label; }
        public int Value { get; private set; }
        public string Name { get; private set; }
        public string Label { get; private set; }
    }

    /// <summary>A guest wristband cleared, with its shoe-cabinet password.</summary>
    public sealed class Cleared
    {
        public Cleared(string wristband, string password) { Wristband = wristband; Password = password; }
        public string Wristband { get; private set; }
        public string Password { get; private set; }
    }

    /// <summary>A hand-number record: the number's four BCD digits, the access channel.</summary>
    public sealed class HandRecord
    {
        public HandRecord(string handNumber, int channel, string channelName, bool checkOk, string record)
        { HandNumber = handNumber; Channel = channel; ChannelName = channelName; CheckOk = checkOk; Record = record; }
        public string HandNumber { get; private set; }
        public int Channel { get; private set; }
        public string ChannelName { get; private set; }
        public bool CheckOk { get; private set; }
        public string Record { get; private set; }
    }

    /// <summary>A hand-type record: the installation's customer code and the type.</summary>
    public sealed class HandTypeRecord
    {
        public HandTypeRecord(string customer, string type, string typeName, bool checkOk, string record)
        { Customer = customer; Type = type; TypeName = typeName; CheckOk = checkOk; Record = record; }
        public string Customer { get; private set; }
        public string Type { get; private set; }
        public string TypeName { get; private set; }
        public bool CheckOk { get; private set; }
        public string Record { get; private set; }
    }

    /// <summary>The encoder's clock against the PC's, both local time.</summary>
    public sealed class ClockReading
    {
        public ClockReading(DateTime clock, DateTime pcClock, long differenceSeconds) { Clock = clock; PcClock = pcClock; DifferenceSeconds = differenceSeconds; }
        public DateTime Clock { get; private set; }
        public DateTime PcClock { get; private set; }
        public long DifferenceSeconds { get; private set; }
    }

    /// <summary>The encoder's identity and clock (Clock null when its clock text is no date).</summary>
    public sealed class EncoderInfo
    {
        public EncoderInfo(string version, string customer, string agent, ClockReading clock) { Version = version; Customer = customer; Agent = agent; Clock = clock; }
        public string Version { get; private set; }
        public string Customer { get; private set; }
        public string Agent { get; private set; }
        public ClockReading Clock { get; private set; }
    }
}
