#include "workbench_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

#include <array>

#include "hex_digits.h"
#include "last_outcome.h"

using workbench::Bytes4;
using workbench::characterForm;
using workbench::hexForm;
using workbench::InvalidNumber;

namespace {

constexpr const char* kApplicationTitle = "Ostrel DLL test ";

bool isEmptyLocker(const Bytes4& number) { return number == Bytes4{' ', ' ', ' ', ' '}; }
// The two records mark an empty number differently: the locker with four blanks (0x20), the room
// with four zero bytes.
bool isEmptyVipRoom(const Bytes4& number) { return number == Bytes4{}; }

// Key filters: the characters each accepts; backspace and enter always pass.
constexpr char16_t kBackspace = 8;
constexpr char16_t kEnter = 13;

bool isDecimalDigit(QChar key) { return key.unicode() >= u'0' && key.unicode() <= u'9'; }

// The null character is the sign for filterKeyPress to swallow the key and type nothing in its
// place.
void refuseKey(QChar& key) {
    key = QChar(0);
    QApplication::beep();
}

void filterDecimalKey(QChar& key) {
    if (key.unicode() == kBackspace || key.unicode() == kEnter || isDecimalDigit(key)) return;
    refuseKey(key);
}

// A lower-case digit is typed in upper case.
void filterHexKey(QChar& key) {
    if (key.unicode() == kBackspace || key.unicode() == kEnter) return;
    if (norvik::tools::hexDigitValue(key) < 0) {
        refuseKey(key);
        return;
    }
    key = key.toUpper();
}

// A key press that types one character, as the filters see it; keys that
// move the focus or edit without typing (tab, delete, arrows) pass.
bool typesOneCharacter(const QKeyEvent& press) {
    if (press.text().size() != 1) return false;
    const int key = press.key();
    // These keys can carry a text of one character too, a tab or code 127, so the length test
    // alone would send them to the filters, which would refuse them.
    return key != Qt::Key_Tab && key != Qt::Key_Backtab && key != Qt::Key_Delete;
}

}  // namespace

namespace workbench {

// A refusal that an action explains with a line of its own.
struct RefusalLine {
    std::int32_t result;
    const char* line;
    bool replacesErrorLine;  // the extra line stands alone
};

}  // namespace workbench

namespace {

// Result -> extra line, for the actions that name one.
constexpr workbench::RefusalLine kNotGuestIssue{8, "非宾客手牌,不允许操作发牌！！！", false};
// Frames point to these constants instead of copying them, which holds because they live as long
// as the program. Result 8 stands here with four texts, so the line is chosen by the action and
// not by the number alone.
constexpr workbench::RefusalLine kNotGuestClear{8, "非宾客手牌,不允许操作销牌！！！", false};
constexpr workbench::RefusalLine kLockerNotEmpty{6, "寄存柜号码非空,请询问宾客是否有物品未取!", true};
constexpr workbench::RefusalLine kNotFitnessIssue{8, "非健身手牌,不允许手环发牌！！！", false};
constexpr workbench::RefusalLine kNotFitnessClear{8, "非健身手牌,不允许操作销牌！！！", false};

constexpr const char* kHandWriteFailed = "写手牌异常:";

// Where the fields lie in the buffers of the reader information and of the
// combined clear.
constexpr std::size_t kVersionAt = 1;
constexpr std::size_t kVersionLength = 4;
// Two bytes from here end at offset 9, which is why Button2Click's buffer holds nine.
constexpr std::size_t kCustomerCodeAt = 7;
constexpr std::size_t kCodeLength = 2;
// Also the length of the number in front of the password: bytes 0 to 3 are the number, 4 to 7 the
// password.
constexpr std::size_t kPasswordAt = 4;

}  // namespace

QString WorkbenchWindow::applicationTitle() { return QString::fromUtf8(kApplicationTitle); }

WorkbenchWindow::WorkbenchWindow(QWidget* parent) : QWidget(parent) {
    buildWindow();
    connectHandlers();
    FormCreate();
}

// ---------------------------------------------------------------- the handlers

void WorkbenchWindow::connectHandlers() {
    const std::pair<QPushButton*, void (WorkbenchWindow::*)()> clicks[] = {
        {Button5, &WorkbenchWindow::Button5Click},   {Button6, &WorkbenchWindow::Button6Click},
        {Button7, &WorkbenchWindow::Button7Click},   {Button9, &WorkbenchWindow::Button9Click},
        {Button12, &WorkbenchWindow::Button12Click}, {Button8, &WorkbenchWindow::Button8Click},
        {Button4, &WorkbenchWindow::Button4Click},   {Button15, &WorkbenchWindow::Button15Click},
        {Button16, &WorkbenchWindow::Button16Click}, {Button17, &WorkbenchWindow::Button17Click},
        {Button2, &WorkbenchWindow::Button2Click},   {Button10, &WorkbenchWindow::Button10Click},
        {Button11, &WorkbenchWindow::Button11Click}, {Button13, &WorkbenchWindow::Button13Click},
        {Button14, &WorkbenchWindow::Button14Click}, {Button18, &WorkbenchWindow::Button18Click},
        {Button19, &WorkbenchWindow::Button19Click}, {Button3, &WorkbenchWindow::Button3Click},
        {Button1, &WorkbenchWindow::Button1Click},   {GetHandTypeBtn, &WorkbenchWindow::GetHandTypeBtnClick},
    };
    for (const auto& [button, handler] : clicks) connect(button, &QPushButton::clicked, this, handler);
    connect(Timer1, &QTimer::timeout, this, &WorkbenchWindow::Timer1Timer);
    // The log is watched through its viewport, as that inner widget receives the mouse events of a
    // text edit. Key filters need an entry in eventFilter's table as well.
    for (QObject* keyed : {static_cast<QObject*>(Edit4), static_cast<QObject*>(Edit3), static_cast<QObject*>(txtLocker),
                           static_cast<QObject*>(txtHandID), static_cast<QObject*>(txtVipRoom),
                           static_cast<QObject*>(Memo1->viewport())})
        keyed->installEventFilter(this);
}

// Hints: yellow, shown at once and for 20 s. The timer runs from now on.
void WorkbenchWindow::FormCreate() {
    constexpr int kHintDisplayMs = 20000;
    QPalette hints = QToolTip::palette();
    hints.setColor(QPalette::ToolTipBase, Qt::yellow);
    QToolTip::setPalette(hints);
    for (QWidget* control : findChildren<QWidget*>()) control->setToolTipDuration(kHintDisplayMs);
    Timer1->start();
}

// ---------------------------------------------------------------- the log

void WorkbenchWindow::emptyLog() { Memo1->clear(); }

void WorkbenchWindow::addLine(const QString& line) { Memo1->appendPlainText(line); }

void WorkbenchWindow::Memo1DblClick() { emptyLog(); }

// ---------------------------------------------------------------- key filters

void WorkbenchWindow::Edit4KeyPress(QObject*, QChar& key) { filterHexKey(key); }
void WorkbenchWindow::Edit3KeyPress(QObject*, QChar& key) { filterHexKey(key); }
// Serves txtHandID too, by the table in eventFilter, so a change here alters both fields.
void WorkbenchWindow::txtLockerKeyPress(QObject*, QChar& key) { filterDecimalKey(key); }
void WorkbenchWindow::txtVipRoomKeyPress(QObject*, QChar& key) { filterDecimalKey(key); }

bool WorkbenchWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        Memo1DblClick();
        // Stops the event here, or the text edit would go on to handle the double click as a word
        // selection.
        return true;
    }
    const std::pair<QLineEdit*, KeyPressHandler> keyPresses[] = {
        {Edit4, &WorkbenchWindow::Edit4KeyPress},           {Edit3, &WorkbenchWindow::Edit3KeyPress},
        {txtLocker, &WorkbenchWindow::txtLockerKeyPress},   {txtHandID, &WorkbenchWindow::txtLockerKeyPress},
        {txtVipRoom, &WorkbenchWindow::txtVipRoomKeyPress},
    };
    for (const auto& [field, handler] : keyPresses)
        if (watched == field) return filterKeyPress(field, handler, event);
    return QWidget::eventFilter(watched, event);
}

// True when the key press is swallowed. A character that the handler changes
// is typed in its changed form.
bool WorkbenchWindow::filterKeyPress(QLineEdit* field, KeyPressHandler handler, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto& press = static_cast<const QKeyEvent&>(*event);
    if (!typesOneCharacter(press)) return false;
    const QChar typed = press.text().at(0);
    QChar key = typed;
    (this->*handler)(field, key);
    if (key == typed) return false;
    if (!key.isNull()) {
        // The replacement passes through this filter again, because it is sent to the same watched
        // field. That ends after one round: a becomes A, and A comes out of filterHexKey
        // unchanged. A handler that keeps changing its own output would recurse without end.
        QKeyEvent changed(QEvent::KeyPress, press.key(), press.modifiers(), QString(key));
        QCoreApplication::sendEvent(field, &changed);
    }
    return true;
}

// ---------------------------------------------------------------- the frame

std::int32_t WorkbenchWindow::callLibrary(const std::function<std::int32_t()>& call) {
    // A count and not a flag, because a library call can let the event loop run, and calls may
    // then nest. The call must return normally: an exception would leave the count raised and the
    // automatic issue stopped.
    ++callsUnderWay_;
    const std::int32_t result = call();
    --callsUnderWay_;
    return result;
}

// Empty the log, disable the button, build the buffer, call, reset, show or
// report, enable the button again.
void WorkbenchWindow::runAction(const Frame& frame, const Steps& steps) {
    if (frame.logAtStart == EmptiesLog) emptyLog();
    const bool disables = frame.duringCall == Disabled;
    if (disables) frame.button->setEnabled(false);
    try {
        if (steps.prepare) steps.prepare();
        const std::int32_t result = callLibrary(steps.call);
        // A 0 that the library does not call done (the encoder's identity
        // after a missed reply) shows nothing of the export's data.
        const bool done = result == 0 && norvik::tools::lastExportDone();
        const QString sentence = done || result != 0 ? QString() : norvik::tools::lastOutcomeSentence();
        if (steps.reset) steps.reset();
        if (done) {
            if (steps.show) steps.show();
        } else {
            reportFailure(frame, result);
            if (!sentence.isEmpty()) addLine(sentence);
        }
    } catch (const InvalidNumber& invalid) {
        QMessageBox::critical(this, QGuiApplication::applicationDisplayName(),
                              workbench::invalidNumberMessage(invalid));
    }
    if (disables) frame.button->setEnabled(true);
}

// With kNotGuestIssue, result 8 gives the number and then the explanation, and result 5 the number
// alone. With kLockerNotEmpty, result 6 gives the explanation alone.
void WorkbenchWindow::reportFailure(const Frame& frame, std::int32_t result) {
    const workbench::RefusalLine* explained =
        frame.refusal && frame.refusal->result == result ? frame.refusal : nullptr;
    if (!explained || !explained->replacesErrorLine)
        addLine(QString::fromUtf8(frame.failurePrefix) + QString::number(result));
    if (explained) addLine(QString::fromUtf8(explained->line));
}

// ---------------------------------------------------------------- shared actions

void WorkbenchWindow::readNumberInto(const Frame& frame, ByteExport read, QLineEdit* field, const char* successLine) {
    // The steps capture this local buffer by reference, which holds because runAction has run them
    // all before it returns. The other actions rely on the same.
    Bytes4 number{};
    runAction(frame, {nullptr, [&] { return read(number.data()); }, [field] { field->clear(); },
                      [&] {
                          field->setText(hexForm(number));
                          if (successLine) addLine(successLine);
                      }});
}

// Issue conversion of the field's text, the call, and the number as the call
// left it back in the field.
void WorkbenchWindow::issueNumberFrom(QPushButton* button, QLineEdit* field, ByteExport issue,
                                      const workbench::RefusalLine& refusal, const char* successLine) {
    Bytes4 number{};
    runAction({button, StaysEnabled, &refusal},
              {[&] { number = workbench::issueBytes(field->text()); }, [&] { return issue(number.data()); }, nullptr,
               [&] {
                   field->setText(hexForm(number));
                   addLine(successLine);
               }});
}

// Digit write: the field normalised to four digits, each sent as its ASCII code.
void WorkbenchWindow::writeDigits(QPushButton* button, QLineEdit* field, ByteExport write, const char* successLine) {
    Bytes4 digits{};
    runAction({button, Disabled}, {[&] {
                                       // Written back before the digits are checked: 7 becomes
                                       // 0007 and is sent as 30 30 30 37. A field that still shows
                                       // the unread mark is refused at its first character, before
                                       // the library is called.
                                       field->setText(workbench::fourDigits(field->text()));
                                       digits = workbench::digitBytes(field->text());
                                   },
                                   [&] { return write(digits.data()); }, nullptr, [&] { addLine(successLine); }});
}

// Hand code and hand number writes keep the log and name their failure.
void WorkbenchWindow::writeHandRecord(QPushButton* button, const std::function<Bytes4()>& build) {
    Bytes4 record{};
    runAction({button, StaysEnabled, nullptr, KeepsLog, kHandWriteFailed},
              {[&] { record = build(); }, [&] { return SetHandId(record.data()); }, nullptr,
               [this] { addLine("写手牌码成功!"); }});
}

// ---------------------------------------------------------------- group "基本功能"

void WorkbenchWindow::Button5Click() { readNumberInto({Button5}, &ReadRFID, Edit4, "读卡号成功..."); }

void WorkbenchWindow::Button6Click() { issueNumberFrom(Button6, Edit4, &SetCard, kNotGuestIssue, "发牌成功..."); }

void WorkbenchWindow::Button7Click() {
    // The clear takes the path of a read because ClearCard fills a buffer as ReadRFID does, and
    // the number is shown in Edit5.
    readNumberInto({Button7, Disabled, &kNotGuestClear}, &ClearCard, Edit5, "销牌操作完成...");
}

void WorkbenchWindow::Button9Click() {
    Bytes4 password{};
    runAction({Button9}, {nullptr, [&] { return GetShoesBarPassword(password.data()); },
                          [this] { txtShoesBarPwd->setText(workbench::kUnreadMark); },
                          [&] {
                              txtShoesBarPwd->setText(characterForm(password));
                              addLine("读鞋柜密码成功...");
                          }});
}

void WorkbenchWindow::Button12Click() {
    std::array<std::uint8_t, 8> clearedWithPassword{};
    runAction({Button12, Disabled, &kNotGuestClear},
              {nullptr, [&] { return ClearCardGetPWD(clearedWithPassword.data()); }, [this] { Edit5->clear(); },
               [&] {
                   Edit5->setText(hexForm(clearedWithPassword.data(), kPasswordAt));
                   txtShoesBarPwd->setText(characterForm(clearedWithPassword.data() + kPasswordAt, 4));
                   addLine("销牌读密码操作完成...");
               }});
}

void WorkbenchWindow::Button8Click() {
    readNumberInto({Button8, Disabled, &kLockerNotEmpty}, &ClearCardExt, Edit1, nullptr);
}

void WorkbenchWindow::Button4Click() {
    runAction({Button4, Disabled},
              {nullptr, [] { return ClearLocker2(); }, nullptr, [this] { addLine("清寄存柜号码成功!"); }});
}

void WorkbenchWindow::Button15Click() {
    issueNumberFrom(Button15, txtFitUID, &SetFitCard, kNotFitnessIssue, "健身手牌发牌成功...");
}

void WorkbenchWindow::Button16Click() {
    // ClearFitCard returns no number, so Edit5 is only emptied of the one an earlier clear left
    // there.
    runAction({Button16, Disabled, &kNotFitnessClear},
              {nullptr, [] { return ClearFitCard(); }, [this] { Edit5->clear(); },
               [this] { addLine("健身手环销牌操作完成..."); }});
}

// The result lands in the field that Button15Click issues from, so it replaces a number typed
// there.
void WorkbenchWindow::Button17Click() { readNumberInto({Button17}, &GetFitCard, txtFitUID, "读分配的衣柜内码成功..."); }

// ---------------------------------------------------------------- reader information and records

void WorkbenchWindow::Button2Click() {
    std::array<std::uint8_t, 9> identity{};
    runAction({Button2}, {nullptr, [&] { return GetReaderVersion(identity.data()); }, [this] { Edit2->clear(); },
                          [&] {
                              Edit2->setText(characterForm(identity.data() + kVersionAt, kVersionLength));
                              TxtCustomID->setText(hexForm(identity.data() + kCustomerCodeAt, kCodeLength));
                          }});
}

void WorkbenchWindow::Button10Click() {
    Bytes4 locker{};
    runAction({Button10},
              {nullptr, [&] { return GetLocker(locker.data()); }, [this] { txtLocker->setText(workbench::kUnreadMark); },
               [&] {
                   txtLocker->setText(characterForm(locker));
                   addLine(isEmptyLocker(locker) ? "注意：手牌的寄存柜号码为空！！！" : "读寄存柜号码成功...");
               }});
}

void WorkbenchWindow::Button11Click() { writeDigits(Button11, txtLocker, &SetLocker, "写入寄存柜号码成功!"); }

void WorkbenchWindow::Button13Click() {
    Bytes4 room{};
    runAction({Button13},
              {nullptr, [&] { return GetVipRoom(room.data()); }, [this] { txtVipRoom->setText(workbench::kUnreadMark); },
               [&] {
                   // Zero bytes are no printable text, so the field keeps the unread mark that the
                   // reset step has just set.
                   if (isEmptyVipRoom(room)) {
                       addLine("注意：手牌的包厢号码为空！！！");
                       return;
                   }
                   txtVipRoom->setText(characterForm(room));
                   addLine("读包厢号码成功...");
               }});
}

void WorkbenchWindow::Button14Click() { writeDigits(Button14, txtVipRoom, &SetVipRoom, "写入包厢号码成功!"); }

void WorkbenchWindow::Button18Click() {
    Bytes4 record{};
    runAction({Button18},
              {nullptr, [&] { return GetHandId(record.data()); }, [this] { txtHandID->setText(workbench::kUnreadMark); },
               [&] {
                   // Only the two code bytes show; for a number in BCD their hexadecimal form is
                   // the decimal number itself, 01 23 as 0123.
                   txtHandID->setText(hexForm(record.data(), kCodeLength));
                   addLine("读手牌码成功...");
               }});
}

// The four decimal digits of the field are the hand number in BCD.
void WorkbenchWindow::Button19Click() {
    writeHandRecord(Button19, [this] {
        // 0123 is read as 0x0123 and goes out as 01 23 00 22: code, channel 0, check byte.
        return workbench::handCodeRecord(workbench::prefixedHexNumber("$0", txtHandID->text()), 0);
    });
}

// ---------------------------------------------------------------- group "扩展功能"

void WorkbenchWindow::Button3Click() {
    Bytes4 record{};
    runAction({Button3, Disabled}, {nullptr, [&] { return GetHandId(record.data()); }, [this] { Edit3->clear(); },
                                    [&] {
                                        Edit3->setText(hexForm(record.data(), kCodeLength));
                                        // Channel 9 selects row 5, the unknown entry; the line
                                        // below still gives the byte as read.
                                        ComboBox1->setCurrentIndex(workbench::accessChannelIndex(record[2]));
                                        addLine("通道内码:" + QString::number(record[2]));
                                    }});
}

// No channel picked (index -1) gives the channel byte 0xFF.
void WorkbenchWindow::Button1Click() {
    writeHandRecord(Button1, [this] {
        const auto channel = static_cast<std::uint8_t>(ComboBox1->currentIndex());
        // An empty field is code 0: with row 1 picked the record is 00 00 01 01.
        return workbench::handCodeRecord(workbench::prefixedHexNumber("0x0", Edit3->text()), channel);
    });
}

// The customer code shows only when the check byte matches; the type shows
// whatever the check.
void WorkbenchWindow::GetHandTypeBtnClick() {
    Bytes4 record{};
    // The list goes back to row 0 before the call, so a failed read shows the unknown type and not
    // the last one.
    runAction({GetHandTypeBtn},
              {[this] { CMBHandType->setCurrentIndex(0); }, [&] { return GetHandType(record.data()); }, nullptr,
               [&] {
                   if (workbench::checkByteMatches(record)) TxtCustomID2->setText(hexForm(record.data(), kCodeLength));
                   // Byte 2 is the type here, where a hand code record holds the channel: 0x80
                   // selects row 4.
                   CMBHandType->setCurrentIndex(workbench::handTypeIndex(record[2]));
               }});
}

// ---------------------------------------------------------------- automatic continuous issue

// Reads and issues whatever lies on the encoder, once a tick, with no line
// for a failure. A tick that comes while a call is still under way (the
// clock question open inside an issue) is skipped.
void WorkbenchWindow::Timer1Timer() {
    // Stands ahead of everything else, so that a skipped tick leaves the log and Edit4 as they
    // are.
    if (!CheckBox1->isChecked() || callsUnderWay_ > 0) return;
    emptyLog();
    // No number is remembered from tick to tick, so a wristband left lying is read and issued
    // again on the next one.
    Bytes4 uid{};
    const std::int32_t read = callLibrary([&] { return ReadRFID(uid.data()); });
    // Emptied whatever the result, so the field shows no number while no wristband can be read.
    Edit4->clear();
    if (read != 0) return;
    Edit4->setText(hexForm(uid));
    addLine("读卡号成功,正在发卡...");
    // Issues from the buffer that ReadRFID filled and not from the field's text, so no conversion
    // can throw here.
    if (callLibrary([&] { return SetCard(uid.data()); }) != 0) return;
    Edit4->setText(hexForm(uid));
    addLine("发牌成功...");
}
