// ReaderWorkbench's window against norvik-encoder-sim running as a separate
// process: what each action shows in its fields and log for the wristband
// that the simulator lays on the encoder, the key filters, the error box for
// text that is not a number, and the automatic continuous issue.
#include <stdlib.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QSignalSpy>
#include <QtTest>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "NorvikReader.h"
#include "question_box.h"
#include "support/subprocess.h"
#include "text_forms.h"
#include "workbench_window.h"

#ifndef NORVIK_ENCODER_SIM_PATH
#error "the build must define NORVIK_ENCODER_SIM_PATH"
#endif

namespace {

using norvik::test::EncoderSim;

// Put in the environment by initTestCase() before the simulator is started, because a child
// process receives its environment at launch and would not see a later change.
constexpr const char* kLoginCode = "5A6B7C8D";
// The number that init() lays on the encoder. The rows of the tables repeat it as the literal
// 1A2B3C4D, so a change here has to be made there as well.
constexpr const char* kGuestUid = "1A2B3C4D";
// Interval at which ModalAnswerer and the clock question test look for an open box. In the latter
// it also sets the time limit, together with kMostPolls.
constexpr int kModalPollMs = 10;

// The message box open now: a modal one (the error box), or the clock
// question, which is a top-level window of its own and not modal.
QMessageBox* openBox() {
    // activeModalWidget() may be null or some other widget, and qobject_cast turns both cases into
    // null. A box that is already hidden does not count, so a caller is not handed one that has
    // been closed.
    if (auto* modal = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); modal && modal->isVisible())
        return modal;
    // Reached when no modal box is open. The clock question is found only here, since
    // activeModalWidget() does not report a window that is not modal.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) return box;
    return nullptr;
}

// Answers every message box that opens while it lives: records its text, lets
// `whileOpen` act with the box still open, then closes it.
class ModalAnswerer {
public:
    // Has to be constructed before the click or tick that opens the box: that call returns only
    // after the box is closed, so the timer must already be running to close it from within the
    // box's event loop.
    explicit ModalAnswerer(std::function<void()> whileOpen = {}) : whileOpen_(std::move(whileOpen)) {
        // The lambda keeps a bare `this`. That holds because the timer is a member and dies with
        // the object, and because a QTimer member makes the class impossible to copy or move.
        QObject::connect(&poll_, &QTimer::timeout, [this] { answer(); });
        poll_.start(kModalPollMs);
    }

    // One entry per box closed, in the order they were closed; captions() runs parallel to it. An
    // empty list means that no box was seen, which automaticIssueAtEachTick() uses as its test for
    // "no question".
    const QStringList& texts() const { return texts_; }
    const QStringList& captions() const { return captions_; }

private:
    // Runs at each poll and does nothing while no box is open. Text and caption are read first,
    // because the box may be gone once it has been rejected.
    void answer() {
        QMessageBox* box = openBox();
        if (!box) return;
        texts_ << box->text();
        captions_ << box->windowTitle();
        // The callback is moved out of the member before it is called, so it runs for the first
        // box only, and a poll that came in while it is running could not start it a second time.
        if (whileOpen_) std::exchange(whileOpen_, {})();
        // reject() ends the box as a cancel would. It is also what keeps the next poll from
        // finding the same box and recording it twice.
        box->reject();
    }

    QTimer poll_;
    std::function<void()> whileOpen_;
    QStringList texts_;
    QStringList captions_;
};

// The caption the window manager is given: on X11 the window's
// _NET_WM_NAME, else WM_NAME; elsewhere the window's title.
QString nativeCaption(QWidget& window) {
    // Null when the application does not run on X11. The platform name is compared as well before
    // the xcb calls below use the connection.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr || QGuiApplication::platformName() != QLatin1String("xcb"))
        return window.windowTitle();
    xcb_connection_t* connection = x11->connection();
    // Reads one property of the window as raw bytes. Gives nullopt when a request fails or the
    // window lacks the property; a property that exists with an empty value gives an empty byte
    // array, and the callers depend on that difference.
    const auto property = [&](const char* name) -> std::optional<QByteArray> {
        const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        // xcb hands out replies allocated with malloc, so both are held by a unique_ptr that
        // releases them with free() on every way out of the lambda.
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
        if (!atom) return std::nullopt;
        // The length is counted in units of 32 bits, so 1024 asks for at most 4096 bytes of the
        // caption.
        const auto request = xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()), atom->atom,
                                              XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection, request, nullptr), &std::free);
        // The server answers a request for a property that is not set with the type NONE, not with
        // an error, so a reply alone does not prove that there is a caption.
        if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
        // The value is not terminated by a zero byte, hence the explicit length, and it is copied
        // before the reply is freed.
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    };
    // _NET_WM_NAME is defined as UTF-8, while the older WM_NAME is taken as Latin-1 here. An empty
    // _NET_WM_NAME still counts as found and ends the search.
    if (const auto name = property("_NET_WM_NAME")) return QString::fromUtf8(*name);
    if (const auto name = property("WM_NAME")) return QString::fromLatin1(*name);
    // A text no caption is expected to equal, so that a comparison with the empty string fails
    // when neither property is set, instead of passing by accident.
    return QStringLiteral("<no name property>");
}

// "name=value" pairs of the tables below.
QPair<QString, QString> splitPair(const QString& pair) {
    // Splits at the first '=', so a value may hold further ones: "Edit4=" gives the name Edit4 and
    // an empty value. Without any '=' both halves come out as the whole text, which applyPresets()
    // then reports as an unknown control.
    const qsizetype at = pair.indexOf(u'=');
    return {pair.left(at), pair.mid(at + 1)};
}

}  // namespace

// Every test drives a real window by the object names of its controls and compares what the
// controls show afterwards. The simulator and its directory live for the whole run, while init()
// and cleanup() make and destroy a window around each table row, so state that outlives a row sits
// in the simulator and the reader library.
class WorkbenchTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // Qt Test runs private slots in the order of declaration and takes the rows of a test from the
    // slot of the same name with _data added, so the two names have to be changed together.
    void actionsShowTheirOutcome_data();
    void actionsShowTheirOutcome();
    void digitWritesSendAsciiDigits_data();
    void digitWritesSendAsciiDigits();
    void handWritesSendTheRecordAndKeepTheLog_data();
    void handWritesSendTheRecordAndKeepTheLog();
    void textThatIsNotANumberStopsBeforeTheCall_data();
    void textThatIsNotANumberStopsBeforeTheCall();
    void forceClearedLockerReadsEmptyAndCannotBeWrittenBack();
    void passwordOfAnIssueIsReadAgainByTheCombinedClear();
    void clockRejectedIssueShowsTheQuestionThenError7_data();
    void clockRejectedIssueShowsTheQuestionThenError7();
    void keyFiltersRefuseWhatTheyDoNotAccept_data();
    void keyFiltersRefuseWhatTheyDoNotAccept();
    void doubleClickEmptiesTheLog();
    void coloursArePainted_data();
    void coloursArePainted();
    void clockQuestionLeavesTheWindowWorking();
    void automaticIssueAtEachTick_data();
    void automaticIssueAtEachTick();

private:
    // Reports refusal by its return value, so that init() can use it in QVERIFY and stageAll() can
    // name the failing command.
    bool stage(const QString& line);
    void stageAll(const QStringList& lines);
    QLineEdit* field(const QString& name) const;
    void applyPresets(const QStringList& presets);
    QString shown(const QString& name) const;
    void click(const QString& name);
    QStringList log() const;
    void setLog(const QStringList& lines);
    void tickAutomaticIssue(bool ticked);

    // Shared with the simulator as its working directory and given to the library through the
    // environment. Declared before sim_, so it is removed after sim_ is destroyed.
    QTemporaryDir dir_;
    std::unique_ptr<EncoderSim> sim_;
    // Empty between cleanup() and the next init(). The helpers below use it without a check, so
    // they may be called only from within a test.
    std::unique_ptr<WorkbenchWindow> window_;
};

// ---------------------------------------------------------------- fixture

void WorkbenchTest::initTestCase() {
    // Without a usable directory the simulator and the library would have no common place to meet,
    // so the run ends here.
    QVERIFY(dir_.isValid());
    sim_ = std::make_unique<EncoderSim>(NORVIK_ENCODER_SIM_PATH);
    // The simulator and the library both take the code from the environment.
    ::setenv("NORVIK_CARD_LOGIN_CODE", kLoginCode, 1);
    // The library's own directory variable is set only after this call; the simulator gets the
    // path as an argument and does not depend on it.
    QVERIFY(sim_->start(dir_.path().toStdString()));
    ::setenv("NORVIK_VIRTUAL_HID_DIR", dir_.path().toLocal8Bit().constData(), 1);
    QApplication::setApplicationName(WorkbenchWindow::applicationTitle());
    // Installed once for the whole run, before the first window. The clock tests rely on it: they
    // look for the question as a QMessageBox under the name kQuestionBoxName.
    norvik::tools::installQuestionBox();
}

void WorkbenchTest::cleanupTestCase() {
    // The library lets go of the reader first, while the simulator is still there to be talked to.
    // After that the simulator must end by itself with exit code 0; a crash or another code fails
    // the run.
    CloseReader();
    QCOMPARE(sim_->stop(), std::optional<int>(0));
}

// A fresh window for every case, its timer stopped (the cases tick it
// themselves), and a guest wristband on the encoder.
void WorkbenchTest::init() {
    window_ = std::make_unique<WorkbenchWindow>();
    // Left running, the window's own timer could fire while a test waits in an event loop and
    // write to the log or the number field between the steps of a row.
    window_->findChild<QTimer*>("Timer1")->stop();
    // The window must be visible for the tests that give it focus, send it keys and mouse clicks
    // or grab its painting.
    window_->show();
    // These three commands undo what the row before may have done to the shared simulator:
    // "unplug", a shifted clock, and another wristband, or none, on the encoder. A new command
    // with a lasting effect needs its counterpart here.
    QVERIFY(stage("plug"));
    QVERIFY(stage("clock-offset 0"));
    QVERIFY(stage(QStringLiteral("place guest ") + kGuestUid));
}

// Destroying the window here, and not at the next init(), also makes sure it is gone before
// cleanupTestCase() closes the reader.
void WorkbenchTest::cleanup() { window_.reset(); }

bool WorkbenchTest::stage(const QString& line) {
    const std::string reply = sim_->command(line.toStdString());
    // With 0 as its second argument rfind() looks at the start of the text only, so this accepts
    // replies that begin with "ok", whatever follows.
    if (reply.rfind("ok", 0) == 0) return true;
    qWarning("simulator refused \"%s\": %s", qPrintable(line), reply.c_str());
    return false;
}

void WorkbenchTest::stageAll(const QStringList& lines) {
    // A failing QVERIFY2 leaves this helper but not the test that called it. The row is already
    // marked as failed by then, so later messages of the same row are best read after the first
    // one.
    for (const QString& line : lines) QVERIFY2(stage(line), qPrintable(line));
}

QLineEdit* WorkbenchTest::field(const QString& name) const { return window_->findChild<QLineEdit*>(name); }

// Sets fields, lists (by entry text) and the log.
void WorkbenchTest::applyPresets(const QStringList& presets) {
    // Values are set directly and not typed, so they pass by the key filters. That is how a row
    // can put "9ABC5G78" into Edit4, where the filter refuses a typed g.
    for (const QString& preset : presets) {
        const auto [name, value] = splitPair(preset);
        if (auto* edit = field(name)) {
            edit->setText(value);
        } else if (auto* list = window_->findChild<QComboBox*>(name)) {
            // An entry text that is not in the list gives -1, which leaves the list with nothing
            // picked and no failure here, so the text in a row must match the entry exactly.
            list->setCurrentIndex(list->findText(value));
        } else {
            // Catches a misspelt or renamed control, which would otherwise leave the row running
            // with a preset silently dropped.
            QFAIL(qPrintable("no control " + name));
        }
    }
}

QString WorkbenchTest::shown(const QString& name) const {
    // For a list the text of the picked entry is given, so both kinds of control can stand in the
    // same "name=value" column.
    if (const QLineEdit* edit = field(name)) return edit->text();
    if (const auto* list = window_->findChild<QComboBox*>(name)) return list->currentText();
    // Returned instead of failing, so that the caller's QCOMPARE prints the missing name beside
    // the expected text.
    return "<no control " + name + ">";
}

void WorkbenchTest::click(const QString& name) {
    auto* button = window_->findChild<QPushButton*>(name);
    QVERIFY2(button, qPrintable(name));
    // click() on a disabled button does nothing and says nothing. Without this check a button that
    // an earlier action left disabled would look like an action with no effect.
    QVERIFY2(button->isEnabled(), qPrintable(name + " is disabled"));
    // Runs the action within this call, including the event loop of a box it opens. When it
    // returns, log and fields are final and can be compared without waiting.
    button->click();
}

QStringList WorkbenchTest::log() const {
    const QString text = window_->findChild<QPlainTextEdit*>("Memo1")->toPlainText();
    // split() of an empty text gives a list with one empty string, so the empty log is turned into
    // an empty list to compare equal to QStringList{}.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

void WorkbenchTest::setLog(const QStringList& lines) {
    window_->findChild<QPlainTextEdit*>("Memo1")->setPlainText(lines.join(u'\n'));
}

void WorkbenchTest::tickAutomaticIssue(bool ticked) { window_->findChild<QCheckBox*>("CheckBox1")->setChecked(ticked); }

// ---------------------------------------------------------------- actions

// Every case starts with a guest wristband 1A2B3C4D on the encoder and the
// log holding one earlier line; `scene` changes that first.
void WorkbenchTest::actionsShowTheirOutcome_data() {
    // Simulator commands, run after init() has put the guest wristband down. "lines" further below
    // is the complete log after the click and "fields" the controls to compare; controls not named
    // in a row are not looked at.
    QTest::addColumn<QStringList>("scene");
    QTest::addColumn<QStringList>("presets");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("fields");

    // Used in three columns: no change of scene, no presets, or no field to compare.
    const QStringList none;
    const QStringList fitness{"place fitness 1A2B3C4D"};
    const QStringList nothing{"remove"};

    // Guest wristband: read, issue, clear.
    QTest::newRow("read the number") << none << QStringList{"Edit4=0"} << "Button5" << QStringList{"读卡号成功..."}
                                     << QStringList{"Edit4=1A2B3C4D"};
    // The field starts with 77 to show that a failed read empties it and does not leave an old
    // number standing.
    QTest::newRow("read with nothing on the encoder")
        << nothing << QStringList{"Edit4=77"} << "Button5" << QStringList{"Error:2"} << QStringList{"Edit4="};
    QTest::newRow("issue the number read") << none << QStringList{"Edit4=1A2B3C4D"} << "Button6"
                                           << QStringList{"发牌成功..."} << QStringList{"Edit4=1A2B3C4D"};
    QTest::newRow("issue typed in lower case") << none << QStringList{"Edit4=1a2b3c4d"} << "Button6"
                                               << QStringList{"发牌成功..."} << QStringList{"Edit4=1A2B3C4D"};
    // The four digits are filled up on the left, 1A2B to 00001A2B. The wristband placed has just
    // that number, because an issue for a number other than the wristband's own is refused, as the
    // Error:9 row shows.
    QTest::newRow("issue of a short number, filled up with zeros")
        << QStringList{"place guest 00001A2B"} << QStringList{"Edit4=1A2B"} << "Button6" << QStringList{"发牌成功..."}
        << QStringList{"Edit4=00001A2B"};
    QTest::newRow("issue of an empty field sends zeros")
        << QStringList{"place guest 00000000"} << QStringList{"Edit4="} << "Button6" << QStringList{"发牌成功..."}
        << QStringList{"Edit4=00000000"};
    // The typed number differs from the wristband's in its last digit only, E for D. After a
    // failure the field is not rewritten.
    QTest::newRow("issue of another number keeps the typed text")
        << none << QStringList{"Edit4=1A2B3C4E"} << "Button6" << QStringList{"Error:9"}
        << QStringList{"Edit4=1A2B3C4E"};
    // Error:8 is the answer to the wrong kind of wristband, and here the action adds a second line
    // in words. The clear with locker check gets the same code and logs only the first line.
    QTest::newRow("issue of a fitness wristband")
        << fitness << QStringList{"Edit4=1A2B3C4D"} << "Button6"
        << QStringList{"Error:8", "非宾客手牌,不允许操作发牌！！！"} << QStringList{"Edit4=1A2B3C4D"};
    QTest::newRow("clear") << none << QStringList{"Edit5=0"} << "Button7" << QStringList{"销牌操作完成..."}
                           << QStringList{"Edit5=1A2B3C4D"};
    QTest::newRow("clear of a fitness wristband")
        << fitness << QStringList{"Edit5=0"} << "Button7" << QStringList{"Error:8", "非宾客手牌,不允许操作销牌！！！"}
        << QStringList{"Edit5="};

    // Shoe-cabinet password.
    QTest::newRow("read the password") << QStringList{"password 35363738"} << none << "Button9"
                                       << QStringList{"读鞋柜密码成功..."} << QStringList{"txtShoesBarPwd=5678"};
    QTest::newRow("read the password with nothing on the encoder")
        << nothing << QStringList{"txtShoesBarPwd=5678"} << "Button9" << QStringList{"Error:2"}
        << QStringList{"txtShoesBarPwd=????"};
    // The password is stored as ASCII codes: 35 36 37 38 are the digits 5, 6, 7 and 8, shown as
    // 5678. Number and password come from one action, so both fields start with something else.
    QTest::newRow("clear and read the password")
        << QStringList{"password 35363738"} << QStringList{"Edit5=0", "txtShoesBarPwd=????"} << "Button12"
        << QStringList{"销牌读密码操作完成..."} << QStringList{"Edit5=1A2B3C4D", "txtShoesBarPwd=5678"};
    QTest::newRow("clear and read the password of a fitness wristband")
        << fitness << QStringList{"Edit5=0", "txtShoesBarPwd=4321"} << "Button12"
        << QStringList{"Error:8", "非宾客手牌,不允许操作销牌！！！"} << QStringList{"Edit5=", "txtShoesBarPwd=4321"};

    // Clear with locker check, force-clear of the locker number.
    QTest::newRow("clear with locker check, no locker number")
        << none << QStringList{"Edit1=0"} << "Button8" << QStringList{} << QStringList{"Edit1=1A2B3C4D"};
    // 30 30 31 37 are the ASCII codes of 0017. A locker number still on the wristband stops the
    // clear: the field is emptied and the log gets the warning without an Error line.
    QTest::newRow("clear with locker check, locker 0017")
        << QStringList{"locker 30303137"} << QStringList{"Edit1=0"} << "Button8"
        << QStringList{"寄存柜号码非空,请询问宾客是否有物品未取!"} << QStringList{"Edit1="};
    QTest::newRow("clear with locker check of a fitness wristband")
        << fitness << QStringList{"Edit1=0"} << "Button8" << QStringList{"Error:8"} << QStringList{"Edit1="};
    QTest::newRow("clear with locker check, nothing on the encoder")
        << nothing << QStringList{"Edit1=0"} << "Button8" << QStringList{"Error:2"} << QStringList{"Edit1="};
    // Only the log is compared here. What the wristband holds afterwards is followed up in
    // forceClearedLockerReadsEmptyAndCannotBeWrittenBack().
    QTest::newRow("force-clear the locker number")
        << QStringList{"locker 30303137"} << none << "Button4" << QStringList{"清寄存柜号码成功!"} << none;

    // Fitness wristbands.
    QTest::newRow("fitness issue") << fitness << QStringList{"txtFitUID=A1B2C3D4"} << "Button15"
                                   << QStringList{"健身手牌发牌成功..."} << QStringList{"txtFitUID=A1B2C3D4"};
    // Digits beyond eight are dropped on the left, 9ABCDEF01 becoming ABCDEF01, and the field
    // shows what was sent.
    QTest::newRow("fitness issue of nine digits keeps the last eight")
        << fitness << QStringList{"txtFitUID=9ABCDEF01"} << "Button15" << QStringList{"健身手牌发牌成功..."}
        << QStringList{"txtFitUID=ABCDEF01"};
    QTest::newRow("fitness issue of a guest wristband")
        << none << QStringList{"txtFitUID=A1B2C3D4"} << "Button15"
        << QStringList{"Error:8", "非健身手牌,不允许手环发牌！！！"} << QStringList{"txtFitUID=A1B2C3D4"};
    // The number field is emptied on success too, unlike the guest clear, which shows the number.
    // The row after this one expects the same empty field, so only the log tells the two apart.
    QTest::newRow("fitness clear") << fitness << QStringList{"Edit5=1A2B3C4D"} << "Button16"
                                   << QStringList{"健身手环销牌操作完成..."} << QStringList{"Edit5="};
    QTest::newRow("fitness clear of a guest wristband")
        << none << QStringList{"Edit5=1A2B3C4D"} << "Button16"
        << QStringList{"Error:8", "非健身手牌,不允许操作销牌！！！"} << QStringList{"Edit5="};
    // The fitness wristband has to be placed first, since init() leaves a guest one on the encoder
    // and the next row shows that a guest one is refused with Error:8.
    QTest::newRow("assigned locker code")
        << QStringList{"place fitness 1A2B3C4D", "fitness-locker 00000017"} << QStringList{"txtFitUID=0"} << "Button17"
        << QStringList{"读分配的衣柜内码成功..."} << QStringList{"txtFitUID=00000017"};
    QTest::newRow("assigned locker code of a guest wristband")
        << none << QStringList{"txtFitUID=A1B2C3D4"} << "Button17" << QStringList{"Error:8"}
        << QStringList{"txtFitUID="};

    // Reader information.
    QTest::newRow("reader information") << none << QStringList{"Edit2=0", "TxtCustomID=????"} << "Button2"
                                        << QStringList{} << QStringList{"Edit2=V2.1", "TxtCustomID=01A0"};
    // The failure gives two lines, the code and its text. Edit2 is emptied although it held a
    // version before, while the customer code keeps its old value.
    QTest::newRow("reader information after a missed reply shows none of it")
        << QStringList{"miss 56"} << QStringList{"Edit2=V2.1", "TxtCustomID=01A0"} << "Button2"
        << QStringList{"Error:0", "no reply from the encoder within 2 s"} << QStringList{"Edit2=", "TxtCustomID=01A0"};
    QTest::newRow("reader information with no encoder keeps the customer code")
        << QStringList{"unplug"} << QStringList{"Edit2=V2.1", "TxtCustomID=01A0"} << "Button2" << QStringList{"Error:1"}
        << QStringList{"Edit2=", "TxtCustomID=01A0"};

    // Locker and VIP room numbers: empty means blanks for the one, zeros for
    // the other, and only the locker shows its empty number.
    QTest::newRow("locker number") << QStringList{"locker 30303137"} << QStringList{"txtLocker=0000"} << "Button10"
                                   << QStringList{"读寄存柜号码成功..."} << QStringList{"txtLocker=0017"};
    // 20 is the ASCII blank. The four blanks count as empty for the message and are still written
    // to the field as they are.
    QTest::newRow("empty locker number") << QStringList{"locker 20202020"} << QStringList{"txtLocker=0000"}
                                         << "Button10" << QStringList{"注意：手牌的寄存柜号码为空！！！"}
                                         << QStringList{"txtLocker=    "};
    QTest::newRow("locker number with nothing on the encoder")
        << nothing << QStringList{"txtLocker=0017"} << "Button10" << QStringList{"Error:2"}
        << QStringList{"txtLocker=????"};
    QTest::newRow("VIP room number") << QStringList{"vip-room 30303132"} << QStringList{"txtVipRoom=0000"} << "Button13"
                                     << QStringList{"读包厢号码成功..."} << QStringList{"txtVipRoom=0012"};
    QTest::newRow("empty VIP room number")
        << QStringList{"vip-room 00000000"} << QStringList{"txtVipRoom=1234"} << "Button13"
        << QStringList{"注意：手牌的包厢号码为空！！！"} << QStringList{"txtVipRoom=????"};
    QTest::newRow("VIP room of blanks is not empty")
        << QStringList{"vip-room 20202020"} << QStringList{"txtVipRoom=1234"} << "Button13"
        << QStringList{"读包厢号码成功..."} << QStringList{"txtVipRoom=    "};

    // Hand number and hand code with its access channel.
    QTest::newRow("hand number") << QStringList{"hand-id 278100A6"} << QStringList{"txtHandID=0000"} << "Button18"
                                 << QStringList{"读手牌码成功..."} << QStringList{"txtHandID=2781"};
    QTest::newRow("hand number with nothing on the encoder") << nothing << QStringList{"txtHandID=2781"} << "Button18"
                                                             << QStringList{"Error:2"} << QStringList{"txtHandID=????"};
    // The record 3C AB 02 95 is the code 3CAB, the channel 2 and a check byte, the exclusive or of
    // the other three: 3C ^ AB = 97 and 97 ^ 02 = 95. The channel is logged as a number and picked
    // in the list by name.
    QTest::newRow("hand code with channel 女宾")
        << QStringList{"hand-id 3CAB0295"} << QStringList{"Edit3=0"} << "Button3" << QStringList{"通道内码:2"}
        << QStringList{"Edit3=3CAB", "ComboBox1=女宾"};
    // The list starts on another entry, so that the change to channel 0 can be seen.
    QTest::newRow("hand code with channel 0")
        << QStringList{"hand-id 0857005F"} << QStringList{"ComboBox1=男VIP"} << "Button3" << QStringList{"通道内码:0"}
        << QStringList{"Edit3=0857", "ComboBox1=不限制"};
    // A channel without an entry of its own shows as 未知, while the log still gives its number. The
    // check byte is right (00 ^ 00 ^ 09 = 09), so the read itself succeeds.
    QTest::newRow("hand code with channel 9")
        << QStringList{"hand-id 00000909"} << QStringList{"Edit3=0"} << "Button3" << QStringList{"通道内码:9"}
        << QStringList{"Edit3=0000", "ComboBox1=未知"};
    // FF is what the write sends when no channel is picked, as
    // handWritesSendTheRecordAndKeepTheLog_data() has it. Read back it is 255, and 3C ^ AB ^ FF =
    // 68 is its check byte.
    QTest::newRow("hand code written with no channel picked")
        << QStringList{"hand-id 3CABFF68"} << QStringList{"Edit3=0"} << "Button3" << QStringList{"通道内码:255"}
        << QStringList{"Edit3=3CAB", "ComboBox1=未知"};
    // On failure the code field is emptied but the list keeps its entry, so the two no longer
    // belong together.
    QTest::newRow("hand code with nothing on the encoder")
        << nothing << QStringList{"Edit3=3CAB", "ComboBox1=女宾"} << "Button3" << QStringList{"Error:2"}
        << QStringList{"Edit3=", "ComboBox1=女宾"};

    // Hand type: customer code 3C5A; the check byte is 3C ^ 5A ^ type.
    const struct {
        // The four bytes in hexadecimal, as the simulator's hand-type command takes them. For the
        // first row 3C ^ 5A = 66 and 66 ^ 45 = 23; a new type needs its check byte worked out the
        // same way.
        const char* record;
        const char* entry;
    } handTypes[] = {
        {"3C5A4523", "宾客发牌卡"}, {"3C5A4224", "宾客消牌卡"}, {"3C5A5234", "宾客替换卡"}, {"3C5A80E6", "服务卡"},
        {"3C5A90F6", "经理应急卡"}, {"3C5AA0C6", "柜锁设置卡"}, {"3C5A0066", "未知"},       {"3C5A7F19", "未知"},
    };
    // One row per record, ending with two types that have no entry and show 未知. A successful read
    // leaves the log empty, so success shows in the fields alone.
    for (const auto& type : handTypes)
        QTest::addRow("hand type %s", type.record)
            << QStringList{QStringLiteral("hand-type ") + type.record}
            << QStringList{"TxtCustomID2=????", "CMBHandType=服务卡"} << "GetHandTypeBtn" << QStringList{}
            << QStringList{"TxtCustomID2=3C5A", QStringLiteral("CMBHandType=") + QString::fromUtf8(type.entry)};
    // Type 45 needs the check byte 23, and the record carries 00. The customer code field keeps
    // its old text and the log stays empty.
    QTest::newRow("hand type with a wrong check byte")
        << QStringList{"hand-type 3C5A4500"} << QStringList{"TxtCustomID2=????"} << "GetHandTypeBtn" << QStringList{}
        << QStringList{"TxtCustomID2=????", "CMBHandType=宾客发牌卡"};
    // The opposite of the hand code read: here the text field keeps its old value after a failure
    // and the list goes to 未知.
    QTest::newRow("hand type with nothing on the encoder")
        << nothing << QStringList{"TxtCustomID2=01A0", "CMBHandType=服务卡"} << "GetHandTypeBtn"
        << QStringList{"Error:2"} << QStringList{"TxtCustomID2=01A0", "CMBHandType=未知"};
}

void WorkbenchTest::actionsShowTheirOutcome() {
    QFETCH(QStringList, scene);
    QFETCH(QStringList, presets);
    QFETCH(QString, button);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, fields);

    // The scene comes before the presets and the log is set last, so nothing done in preparation
    // can show up in the comparison after the click.
    stageAll(scene);
    applyPresets(presets);
    // This line appears in no row's expected log, so every row also checks that the action removes
    // what was there before.
    setLog({"earlier line"});
    click(button);

    QCOMPARE(log(), lines);
    for (const QString& expected : fields) {
        const auto [name, text] = splitPair(expected);
        QCOMPARE(shown(name), text);
    }
}

namespace {

using ReadExport = std::int32_t (*)(std::uint8_t*);

// Ties each write button to its field, its success line and the library call that reads the same
// number back, so both writes run through one test body.
const struct DigitWriter {
    const char* button;
    const char* field;
    const char* successLine;
    // Fills four bytes at the given address and returns 0 on success, as the test below uses it.
    ReadExport readBack;
} kDigitWriters[] = {
    {"Button11", "txtLocker", "写入寄存柜号码成功!", &GetLocker},
    {"Button14", "txtVipRoom", "写入包厢号码成功!", &GetVipRoom},
};

}  // namespace

// The field is normalised to four digits and each digit goes out as its
// ASCII code, which the wristband then holds.
void WorkbenchTest::digitWritesSendAsciiDigits_data() {
    QTest::addColumn<int>("writer");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    // The row carries the index and not the struct, because an int can be a Qt Test column without
    // registering a type.
    for (int writer = 0; writer < static_cast<int>(std::size(kDigitWriters)); ++writer) {
        // Four texts for each of the two writers, eight rows in all. Missing digits are filled
        // with zeros on the left, 56 to 0056, and an empty field is written as 0000.
        for (const auto& [typed, written] : {std::pair{"7", "0007"}, {"", "0000"}, {"1234", "1234"}, {"56", "0056"}})
            QTest::addRow("%s with \"%s\"", kDigitWriters[writer].field, typed) << writer << typed << written;
    }
}

void WorkbenchTest::digitWritesSendAsciiDigits() {
    QFETCH(int, writer);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    const DigitWriter& digits = kDigitWriters[writer];

    field(digits.field)->setText(typed);
    setLog({"earlier line"});
    click(digits.button);

    QCOMPARE(shown(digits.field), written);
    // The log holds the success line alone, so the write starts by emptying it, unlike the hand
    // writes further below.
    QCOMPARE(log(), QStringList{QString::fromUtf8(digits.successLine)});
    // The check goes past the window and asks the library for the stored bytes. For "7" these are
    // 30 30 30 37, which characterForm() turns back into 0007.
    workbench::Bytes4 stored{};
    QCOMPARE(digits.readBack(stored.data()), 0);
    QCOMPARE(workbench::characterForm(stored), written);
}

// Hand code (hexadecimal, with the channel picked) and hand number (decimal
// digits as BCD, channel 0) go out with their check byte; the log keeps the
// lines it had.
void WorkbenchTest::handWritesSendTheRecordAndKeepTheLog_data() {
    QTest::addColumn<QStringList>("scene");
    QTest::addColumn<QStringList>("presets");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("record");

    const QStringList none;
    // The digits become the bytes 27 and 81 as they stand, followed by channel 00 and the check
    // byte 27 ^ 81 ^ 00 = A6.
    QTest::newRow("hand number 2781") << none << QStringList{"txtHandID=2781"} << "Button19"
                                      << "写手牌码成功!"
                                      << "278100A6";
    // Filled up to 0056, so the bytes are 00 and 56. With channel 00 the check byte is 56 again.
    QTest::newRow("hand number 56") << none << QStringList{"txtHandID=56"} << "Button19"
                                    << "写手牌码成功!"
                                    << "00560056";
    QTest::newRow("hand number empty") << none << QStringList{"txtHandID="} << "Button19"
                                       << "写手牌码成功!"
                                       << "00000000";
    // The same record as in the table of reads, so writing and reading are held to one format.
    QTest::newRow("hand code 3CAB for 女宾") << none << QStringList{"Edit3=3CAB", "ComboBox1=女宾"} << "Button1"
                                             << "写手牌码成功!"
                                             << "3CAB0295";
    // An unpicked list goes out as channel FF and does not stop the write.
    QTest::newRow("hand code with no channel picked") << none << QStringList{"Edit3=3CAB"} << "Button1"
                                                      << "写手牌码成功!"
                                                      << "3CABFF68";
    // 1f is filled up to 001F, the entry 男VIP is channel 3, and 00 ^ 1F ^ 03 = 1C.
    QTest::newRow("hand code in lower case, 男VIP") << none << QStringList{"Edit3=1f", "ComboBox1=男VIP"} << "Button1"
                                                    << "写手牌码成功!"
                                                    << "001F031C";
    // The empty record marks a row whose write fails, so that nothing is read back. The error line
    // of these writes has its own wording in place of "Error:2".
    QTest::newRow("hand number with nothing on the encoder")
        << QStringList{"remove"} << QStringList{"txtHandID=2781"} << "Button19"
        << "写手牌异常:2"
        << "";
    QTest::newRow("hand code with nothing on the encoder")
        << QStringList{"remove"} << QStringList{"Edit3=3CAB"} << "Button1"
        << "写手牌异常:2"
        << "";
}

void WorkbenchTest::handWritesSendTheRecordAndKeepTheLog() {
    QFETCH(QStringList, scene);
    QFETCH(QStringList, presets);
    QFETCH(QString, button);
    QFETCH(QString, line);
    QFETCH(QString, record);

    stageAll(scene);
    applyPresets(presets);
    setLog({"earlier line"});
    click(button);

    // Old line first, new one after it: these two buttons append, where the actions in the first
    // table replace the log.
    QCOMPARE(log(), (QStringList{"earlier line", line}));
    if (record.isEmpty()) return;
    workbench::Bytes4 stored{};
    // Read from the wristband through the library, because the window's own fields would only
    // repeat what was typed.
    QCOMPARE(GetHandId(stored.data()), 0);
    QCOMPARE(workbench::hexForm(stored), record);
}

// The application's error box names the text that did not convert; nothing
// is sent, and the button is usable again.
void WorkbenchTest::textThatIsNotANumberStopsBeforeTheCall_data() {
    QTest::addColumn<QStringList>("presets");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("fields");

    // The two possible logs after a stop: buttons that empty the log before converting leave it
    // empty, while the hand writes have not touched it.
    const QStringList emptied;
    const QStringList kept{"earlier line"};
    // The text is converted in pairs, 9A, BC, 5G, 78, and the message names the pair that failed
    // and not the whole field.
    QTest::newRow("issue") << QStringList{"Edit4=9ABC5G78"} << "Button6"
                           << "'$5G' is not a valid integer value." << emptied << QStringList{"Edit4=9ABC5G78"};
    QTest::newRow("fitness issue") << QStringList{"txtFitUID=G1"} << "Button15"
                                   << "'$G1' is not a valid integer value." << emptied << QStringList{"txtFitUID=G1"};
    // The field is filled up to four characters before the digits are converted, so it already
    // shows "01 2" although the write stops. The blank is the first character that is no digit.
    QTest::newRow("locker write") << QStringList{"txtLocker=1 2"} << "Button11"
                                  << "' ' is not a valid integer value." << emptied << QStringList{"txtLocker=01 2"};
    QTest::newRow("VIP room write after a failed read")
        << QStringList{"txtVipRoom=????"} << "Button14"
        << "'?' is not a valid integer value." << emptied << QStringList{"txtVipRoom=????"};
    // "G" is filled up with zeros before conversion and the message shows the pair 0G. This write
    // puts 0x in front where the issue puts $, and the field keeps the text as typed.
    QTest::newRow("hand code write") << QStringList{"Edit3=G"} << "Button1"
                                     << "'0x0G' is not a valid integer value." << kept << QStringList{"Edit3=G"};
    QTest::newRow("hand number write") << QStringList{"txtHandID=1x"} << "Button19"
                                       << "'$01x' is not a valid integer value." << kept << QStringList{"txtHandID=1x"};
}

void WorkbenchTest::textThatIsNotANumberStopsBeforeTheCall() {
    QFETCH(QStringList, presets);
    QFETCH(QString, button);
    QFETCH(QString, message);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, fields);

    applyPresets(presets);
    setLog({"earlier line"});
    // Must exist before the click, which does not return until the error box is closed.
    ModalAnswerer answerer;
    click(button);

    // Comparing the whole list also checks that the failed conversion opened exactly one box.
    QCOMPARE(answerer.texts(), QStringList{message});
    QCOMPARE(answerer.captions(), QStringList{WorkbenchWindow::applicationTitle()});
    QCOMPARE(log(), lines);
    for (const QString& expected : fields) {
        const auto [name, text] = splitPair(expected);
        QCOMPARE(shown(name), text);
    }
    // Tells whether the button was enabled again on the way out through the error, which is a
    // different path from that of a finished action.
    QVERIFY(window_->findChild<QPushButton*>(button)->isEnabled());
}

// ClearLocker2 leaves blanks, which read back as empty and show in the field,
// where the digit write refuses them.
void WorkbenchTest::forceClearedLockerReadsEmptyAndCannotBeWrittenBack() {
    // The wristband first gets locker 0017, so that the force-clear has something to remove.
    stageAll({"locker 30303137"});
    click("Button4");
    // Reading after the clear puts four blanks into txtLocker, and the write at the end of this
    // test starts from them.
    click("Button10");
    QCOMPARE(log(), QStringList{"注意：手牌的寄存柜号码为空！！！"});
    QCOMPARE(shown("txtLocker"), QString("    "));

    click("Button8");  // now the clear with locker check goes through
    // A clear with locker check that succeeds logs nothing, so the filled number field below is
    // the sign that it went through.
    QCOMPARE(log(), QStringList{});
    QCOMPARE(shown("Edit1"), QString(kGuestUid));

    ModalAnswerer answerer;
    // Nobody retypes the field: its four blanks already have the full length, nothing is filled
    // up, and the first blank fails to convert.
    click("Button11");
    QCOMPARE(answerer.texts(), QStringList{"' ' is not a valid integer value."});
    QCOMPARE(log(), QStringList{});
    QVERIFY(window_->findChild<QPushButton*>("Button11")->isEnabled());
}

// The issue gives the wristband a new password: the read shows it, and the
// combined clear returns the same one with the number cleared.
void WorkbenchTest::passwordOfAnIssueIsReadAgainByTheCombinedClear() {
    // Reading first puts the wristband's own number into Edit4, which the issue needs in order to
    // be accepted.
    click("Button5");
    click("Button6");
    QCOMPARE(log(), QStringList{"发牌成功..."});
    click("Button9");
    const QString password = shown("txtShoesBarPwd");
    QVERIFY2(QRegularExpression("^[0-9]{4}$").match(password).hasMatch(), qPrintable(password));

    // Overwrites the password, so that the comparison below holds only if the combined clear has
    // filled the field again.
    field("txtShoesBarPwd")->setText("????");
    click("Button12");
    QCOMPARE(log(), QStringList{"销牌读密码操作完成..."});
    QCOMPARE(shown("Edit5"), QString(kGuestUid));
    QCOMPARE(shown("txtShoesBarPwd"), password);
}

// The encoder refuses an issue stamped far from its clock: the library asks
// its clock question in a box, and the action logs Error:7.
void WorkbenchTest::clockRejectedIssueShowsTheQuestionThenError7_data() {
    QTest::addColumn<QString>("placed");
    QTest::addColumn<QStringList>("presets");
    QTest::addColumn<QString>("button");
    QTest::newRow("guest issue") << "guest" << QStringList{"Edit4=1A2B3C4D"} << "Button6";
    QTest::newRow("fitness issue") << "fitness" << QStringList{"txtFitUID=1A2B3C4D"} << "Button15";
}

void WorkbenchTest::clockRejectedIssueShowsTheQuestionThenError7() {
    QFETCH(QString, placed);
    QFETCH(QStringList, presets);
    QFETCH(QString, button);

    // The wristband is placed anew because the fitness row needs another kind than init() leaves.
    // The shifted clock stays in the simulator until the next init() sets it back.
    stageAll({"place " + placed + " " + kGuestUid, "clock-offset 1000"});
    applyPresets(presets);
    ModalAnswerer answerer;
    click(button);

    QVERIFY(!answerer.texts().isEmpty());
    // Only the first box is examined, and by a part of its text, so wording around the question
    // may change without breaking the test.
    QVERIFY2(answerer.texts().front().contains("电脑时钟有误需要重新设置!"), qPrintable(answerer.texts().front()));
    QCOMPARE(log(), QStringList{"Error:7"});
}

// ---------------------------------------------------------------- key filters

void WorkbenchTest::keyFiltersRefuseWhatTheyDoNotAccept_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");

    QTest::newRow("Edit4 refuses g") << "Edit4"
                                     << "1A"
                                     << "g"
                                     << "1A";
    QTest::newRow("Edit4 turns b into B") << "Edit4"
                                          << "1A"
                                          << "b"
                                          << "1AB";
    QTest::newRow("Edit4 takes hexadecimal digits") << "Edit4"
                                                    << ""
                                                    << "09afAF"
                                                    << "09AFAF";
    QTest::newRow("Edit4 refuses other characters") << "Edit4"
                                                    << "12"
                                                    << "xZ-+ .,"
                                                    << "12";
    // Backspace arrives as a character like the others, so a filter that passes only digits would
    // block it; this row guards against that.
    QTest::newRow("Edit4 takes backspace") << "Edit4"
                                           << "12"
                                           << "\b"
                                           << "1";
    // The field stops at eight characters, even for a digit it would otherwise take.
    QTest::newRow("Edit4 refuses a ninth character") << "Edit4"
                                                     << "12345678"
                                                     << "9"
                                                     << "12345678";
    QTest::newRow("Edit3 refuses g, turns c into C") << "Edit3"
                                                     << "1"
                                                     << "gc"
                                                     << "1C";
    // The letters a and F, fine in the hexadecimal fields, are dropped here.
    QTest::newRow("txtLocker takes decimal digits only") << "txtLocker"
                                                         << ""
                                                         << "1a2F3"
                                                         << "123";
    QTest::newRow("txtHandID takes decimal digits only") << "txtHandID"
                                                         << ""
                                                         << "4x5-"
                                                         << "45";
    // The b is refused, the 7 gives 97, and the backspace takes it away again, leaving 9. Had the
    // b got in, the result would be 9B.
    QTest::newRow("txtVipRoom takes decimal digits only") << "txtVipRoom"
                                                          << "9"
                                                          << "b7\b"
                                                          << "9";
    QTest::newRow("txtFitUID has no filter") << "txtFitUID"
                                             << ""
                                             << "gx1"
                                             << "gx1";
}

void WorkbenchTest::keyFiltersRefuseWhatTheyDoNotAccept() {
    QFETCH(QString, name);
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, after);

    QLineEdit* edit = field(name);
    edit->setText(before);
    edit->setFocus();
    // Sends a key event for each character, which is what the filters act on; setText() above goes
    // round them to set the starting text.
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), after);
}

void WorkbenchTest::doubleClickEmptiesTheLog() {
    // Gives the log a line first, so that finding it empty afterwards means something.
    click("Button5");
    QCOMPARE(log(), QStringList{"读卡号成功..."});
    auto* memo = window_->findChild<QPlainTextEdit*>("Memo1");
    // A QPlainTextEdit receives mouse events through its viewport, so the double click has to be
    // sent there and not to the control itself.
    QTest::mouseDClick(memo->viewport(), Qt::LeftButton);
    QCOMPARE(log(), QStringList{});
}

// The colours as painted, not as set: a label takes the text role of its
// parents' background unless told otherwise.
void WorkbenchTest::coloursArePainted_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("row 5, first label") << "CheckoutNote" << QColor(0xFF, 0x00, 0xFF);
    QTest::newRow("row 5, second label") << "ReturnedNote" << QColor(0xFF, 0x00, 0xFF);
    QTest::newRow("hand code field") << "Edit3" << QColor(Qt::red);
}

void WorkbenchTest::coloursArePainted() {
    QFETCH(QString, name);
    QFETCH(QColor, colour);
    auto* control = window_->findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    // grab() makes the control paint itself as it would on the screen. The fixed format lets the
    // loop read pixels the same way whatever the display's depth.
    const QImage painted = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int inColour = 0;
    int dark = 0;
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) {
            const QColor pixel(painted.pixel(x, y));
            // Sum of the differences in red, green and blue. Edges of letters are blended with the
            // background, so an exact match would miss many pixels: against FF 00 FF, the pixel
            // (240, 20, 250) is 15 + 20 + 5 = 40 away and counts.
            const int distance = std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                                 std::abs(pixel.blue() - colour.blue());
            if (distance < 60) ++inColour;
            // Nearly black pixels are counted for comparison, since text in a default black would
            // show up here.
            if (pixel.red() + pixel.green() + pixel.blue() < 120) ++dark;
        }
    }
    QVERIFY2(inColour >= 10, qPrintable(QStringLiteral("%1 pixels in colour, %2 dark").arg(inColour).arg(dark)));
    // Some pixels in the colour are not enough; they must outnumber the dark ones, so a control
    // still drawn mainly in black fails.
    QVERIFY2(dark < inColour, qPrintable(QStringLiteral("%1 pixels in colour, %2 dark").arg(inColour).arg(dark)));
}

// The clock question is a box of its own, with no owner and no modality:
// while it is open a click on another button runs its action and the
// window's timer ticks. Its caption is empty, on X11 too.
void WorkbenchTest::clockQuestionLeavesTheWindowWorking() {
    // At 20 ms a tick the three wanted ticks need about 60 ms. 200 polls of 10 ms limit the wait
    // to roughly two seconds, after which the box is closed anyway and the test fails on the count
    // instead of hanging.
    constexpr int kTickMs = 20;
    constexpr int kTicksWanted = 3;
    constexpr int kMostPolls = 200;
    stageAll({"clock-offset 1000"});
    applyPresets({"Edit4=" + QString(kGuestUid), "txtShoesBarPwd=????"});
    auto* timer = window_->findChild<QTimer*>("Timer1");
    QSignalSpy ticks(timer, &QTimer::timeout);

    // The first poll that finds the box checks it and clicks Button9; later
    // ones close it once the window's timer has ticked a few times.
    // What the box showed, noted while it was open (it is gone afterwards).
    struct Seen {
        QString name;
        // The starting values are the opposite of what is expected, or texts no box would carry,
        // so a detail that was never read fails its check.
        bool owned = true;
        Qt::WindowModality modality = Qt::ApplicationModal;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QString title = "<not read>";
        QString caption = "<not read>";
    } seen;
    bool found = false;
    QStringList logWhileOpen;
    QString passwordWhileOpen;
    qsizetype ticksAtOpen = 0;
    qsizetype ticksWhileOpen = 0;
    int polls = 0;
    // Declared after the variables its handler captures by reference, so it is destroyed before
    // them.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QMessageBox* box = openBox();
        if (!box) return;
        if (!found) {
            // Set before the click below, so that a poll arriving during that click would take the
            // closing branch and not click again.
            found = true;
            // The values are matched to the members of Seen by position, so the order here has to
            // follow the declaration.
            seen = {box->objectName(), box->parentWidget() != nullptr, box->windowModality(), box->icon(),
                    box->standardButtons(), box->windowTitle(), nativeCaption(*box)};
            // The spy counts from its creation, so ticks that came before the box was found are
            // subtracted.
            ticksAtOpen = ticks.count();
            QTest::mouseClick(window_->findChild<QPushButton*>("Button9"), Qt::LeftButton);
            // Taken while the box is still open. Read after the outer click, the log would already
            // hold that action's own line too.
            logWhileOpen = log();
            passwordWhileOpen = shown("txtShoesBarPwd");
            return;
        }
        // The poll counter goes up only while the ticks are still too few, because || skips its
        // right side once the left one holds.
        if (ticks.count() - ticksAtOpen >= kTicksWanted || ++polls > kMostPolls) {
            ticksWhileOpen = ticks.count() - ticksAtOpen;
            box->reject();
        }
    });
    poll.start(kModalPollMs);
    timer->start(kTickMs);
    // Does not return while the question is open. The polls, the click on Button9 and the window's
    // ticks happen inside this call.
    click("Button6");
    timer->stop();
    poll.stop();

    QVERIFY(found);
    QCOMPARE(logWhileOpen, QStringList{"读鞋柜密码成功..."});
    QVERIFY2(QRegularExpression("^[0-9]{4}$").match(passwordWhileOpen).hasMatch(), qPrintable(passwordWhileOpen));
    QVERIFY2(ticksWhileOpen >= kTicksWanted, qPrintable(QString::number(ticksWhileOpen)));
    // The issue empties the log before it asks and appends afterwards, so the line of the action
    // run in between survives ahead of Error:7.
    QCOMPARE(log(), (QStringList{"读鞋柜密码成功...", "Error:7"}));
    QCOMPARE(seen.name, QString(norvik::tools::kQuestionBoxName));
    QVERIFY(!seen.owned);
    QCOMPARE(seen.modality, Qt::NonModal);
    QCOMPARE(seen.icon, QMessageBox::Question);
    QCOMPARE(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(seen.title, QString());
    // Compared apart from the title because the window manager's name for a window can differ from
    // the widget's own. On X11 this passes only if a name property is present and empty.
    QCOMPARE(seen.caption, QString());
}

// ---------------------------------------------------------------- automatic continuous issue

// Each tick starts from one earlier line in the log and `numberBefore` in
// the number field; the log and the field after it are the row's. While the
// clock question of a refused issue is open, a nested tick is skipped: it
// leaves the window as it is.
void WorkbenchTest::automaticIssueAtEachTick_data() {
    QTest::addColumn<QStringList>("scene");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("numberBefore");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("clockQuestion");

    // The first line is written once the number is read and the second after the issue, so a
    // refused issue leaves the first one alone.
    const QStringList issued{"读卡号成功,正在发卡...", "发牌成功..."};
    // Three ticks with the same wristband show that a tick does not depend on the one before it;
    // the field goes from 0 to the wristband's number each time.
    QTest::newRow("issues at every tick")
        << QStringList{} << true << 3 << "0" << issued << QString(kGuestUid) << false;
    // The tick still empties the log and the number field, but unlike Button5 it logs no error for
    // the missing wristband.
    QTest::newRow("nothing on the encoder: no line")
        << QStringList{"remove"} << true << 2 << "1A2B" << QStringList{} << QString() << false;
    QTest::newRow("unticked: nothing")
        << QStringList{} << false << 1 << "1A2B" << QStringList{"earlier line"} << "1A2B" << false;
    // The field ends as "marker" and not as the number read, because the outer tick writes the
    // number before the question opens and leaves the field alone afterwards. Nor is Error:7
    // logged, as it is for Button6.
    QTest::newRow("refused issue: no line, the question skips a tick")
        << QStringList{"clock-offset 1000"} << true << 1 << "1A2B" << QStringList{"读卡号成功,正在发卡..."}
        << "marker" << true;  // what was typed during the question stays
}

void WorkbenchTest::automaticIssueAtEachTick() {
    QFETCH(QStringList, scene);
    QFETCH(bool, ticked);
    QFETCH(int, ticks);
    QFETCH(QString, numberBefore);
    QFETCH(QStringList, lines);
    QFETCH(QString, number);
    QFETCH(bool, clockQuestion);
    stageAll(scene);
    tickAutomaticIssue(ticked);
    for (int tick = 0; tick < ticks; ++tick) {
        // Log and field are reset before every tick, so the result of one tick cannot pass for
        // that of the next.
        setLog({"earlier line"});
        field("Edit4")->setText(numberBefore);
        QStringList logDuringQuestion;
        QString numberAfterNestedTick;
        // Runs once, with the question still open, and so in the middle of the outer Timer1Timer()
        // call. It captures locals declared before the answerer, which outlive it.
        ModalAnswerer answerer([&] {
            ModalAnswerer nested;  // answers the box of a nested tick, should one come
            logDuringQuestion = log();
            // A nested tick that was not skipped would read the wristband and overwrite this text.
            field("Edit4")->setText("marker");
            window_->Timer1Timer();
            numberAfterNestedTick = shown("Edit4");
        });
        // Called directly instead of waiting for the timer, so each pass of the loop is exactly
        // one tick and has ended, question included, when the call returns.
        window_->Timer1Timer();

        // Checked in both directions: a missing question fails the row, and so does a box where
        // none is expected.
        QCOMPARE(!answerer.texts().isEmpty(), clockQuestion);
        // Without a question the callback never ran and both variables are still empty, so
        // comparing them would say nothing.
        if (clockQuestion) {
            QCOMPARE(logDuringQuestion, lines);
            QCOMPARE(numberAfterNestedTick, QString("marker"));
        }
        QCOMPARE(log(), lines);
        QCOMPARE(shown("Edit4"), number);
    }
}

// Supplies main() with a QApplication, which the widgets need before the first window is made. The
// class is declared in a source file, so the moc output for its Q_OBJECT is included after it.
QTEST_MAIN(WorkbenchTest)
#include "workbench_test.moc"
