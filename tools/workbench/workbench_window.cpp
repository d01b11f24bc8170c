#include "workbench_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <array>

using workbench::Bytes4;
using workbench::characterForm;
using workbench::hexForm;
using workbench::InvalidNumber;

namespace {

// Window, in pixels: the client area, and the contents that reach below it
// (the group "扩展功能" lies wholly below the client area).
constexpr int kClientWidth = 779;
constexpr int kClientHeight = 380;
constexpr int kContentHeight = 505;
constexpr int kTimerIntervalMs = 1000;

constexpr const char* kCaption = "NorvikReader.DLL 对接演示 Qt版本(2017.03)";
constexpr const char* kApplicationTitle = "Ostrel DLL test ";
constexpr const char* kUnreadMark = "????";

// Fonts by family, most wanted first; the later ones stand in when the
// named font is not installed.
enum class Family { SongTi, System, Arial };

QStringList familiesOf(Family family) {
    switch (family) {
    case Family::SongTi:
        return {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")};
    case Family::System:
        return {QStringLiteral("System"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")};
    case Family::Arial:
        return {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    }
    return {};
}

QFont fontOf(Family family, int pixelHeight, bool bold = false) {
    QFont font;
    font.setFamilies(familiesOf(family));
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

// Access channel list: the index is the channel byte; 5 stands for every
// byte from 6 up.
const std::array<const char*, 6> kAccessChannels{"不限制", "男宾", "女宾", "男VIP", "女VIP", "未知"};
constexpr int kUnknownChannelIndex = 5;

// Hand type list: entry 0 for any type byte not listed.
struct HandType {
    const char* label;
    int typeByte;
};
const std::array<HandType, 7> kHandTypes{{{"未知", -1},
                                          {"宾客发牌卡", 0x45},
                                          {"宾客消牌卡", 0x42},
                                          {"宾客替换卡", 0x52},
                                          {"服务卡", 0x80},
                                          {"经理应急卡", 0x90},
                                          {"柜锁设置卡", 0xA0}}};

int handTypeIndex(std::uint8_t typeByte) {
    for (std::size_t i = 0; i < kHandTypes.size(); ++i)
        if (kHandTypes[i].typeByte == typeByte) return static_cast<int>(i);
    return 0;
}

int accessChannelIndex(std::uint8_t channel) {
    return channel < kAccessChannels.size() ? channel : kUnknownChannelIndex;
}

bool isEmptyLocker(const Bytes4& number) { return number == Bytes4{' ', ' ', ' ', ' '}; }
bool isEmptyVipRoom(const Bytes4& number) { return number == Bytes4{}; }

// Key filters: the characters each accepts; backspace and enter always pass.
constexpr char16_t kBackspace = 8;
constexpr char16_t kEnter = 13;

bool isDecimalDigit(QChar key) { return key.unicode() >= u'0' && key.unicode() <= u'9'; }

void refuseKey(QChar& key) {
    key = QChar(0);
    QApplication::beep();
}

void filterDecimalKey(QChar& key) {
    if (key.unicode() == kBackspace || key.unicode() == kEnter || isDecimalDigit(key)) return;
    refuseKey(key);
}

void filterHexKey(QChar& key) {
    const char16_t c = key.unicode();
    if (c >= u'a' && c <= u'f') {
        key = QChar(static_cast<char16_t>(c - u'a' + u'A'));
        return;
    }
    if (c == kBackspace || c == kEnter || isDecimalDigit(key) || (c >= u'A' && c <= u'F')) return;
    refuseKey(key);
}

// A key press that types one character, as the filters see it; keys that
// move the focus or edit without typing (tab, delete, arrows) pass.
bool typesOneCharacter(const QKeyEvent& press) {
    if (press.text().size() != 1) return false;
    const int key = press.key();
    return key != Qt::Key_Tab && key != Qt::Key_Backtab && key != Qt::Key_Delete;
}

QIcon workbenchIcon() {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1E, 0x5A, 0xA8));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(2, 8, 28, 16), 8, 8);
    painter.setBrush(QColor(0xF2, 0xC1, 0x2E));
    painter.drawEllipse(QRectF(10, 10, 12, 12));
    return QIcon(picture);
}

QPushButton* addButton(QWidget* parent, const char* name, const char* text, const QRect& geometry) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    return button;
}

struct FieldLook {
    QFont font;
    const char* text;
    int maxLength = 0;  // 0: no limit
    bool readOnly = false;
};

QLineEdit* addField(QWidget* parent, const char* name, const QRect& geometry, const FieldLook& look) {
    auto* field = new QLineEdit(QString::fromUtf8(look.text), parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setGeometry(geometry);
    field->setFont(look.font);
    if (look.maxLength > 0) field->setMaxLength(look.maxLength);
    field->setReadOnly(look.readOnly);
    return field;
}

QLabel* addLabel(QWidget* parent, const char* text, const QRect& geometry) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setGeometry(geometry);
    return label;
}

QGroupBox* addGroup(QWidget* parent, const char* title) { return new QGroupBox(QString::fromUtf8(title), parent); }

QComboBox* addList(QWidget* parent, const char* name, const QRect& geometry, const QFont& font) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setGeometry(geometry);
    list->setFont(font);
    return list;
}

void colourText(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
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
constexpr workbench::RefusalLine kNotGuestClear{8, "非宾客手牌,不允许操作销牌！！！", false};
constexpr workbench::RefusalLine kLockerNotEmpty{6, "寄存柜号码非空,请询问宾客是否有物品未取!", true};
constexpr workbench::RefusalLine kNotFitnessIssue{8, "非健身手牌,不允许手环发牌！！！", false};
constexpr workbench::RefusalLine kNotFitnessClear{8, "非健身手牌,不允许操作销牌！！！", false};

constexpr const char* kHandWriteFailed = "写手牌异常:";

// Where the fields lie in the buffers of the reader information and of the
// combined clear.
constexpr std::size_t kVersionAt = 1;
constexpr std::size_t kVersionLength = 4;
constexpr std::size_t kCustomerCodeAt = 7;
constexpr std::size_t kCodeLength = 2;
constexpr std::size_t kPasswordAt = 4;

}  // namespace

QString WorkbenchWindow::applicationTitle() { return QString::fromUtf8(kApplicationTitle); }

WorkbenchWindow::WorkbenchWindow(QWidget* parent) : QWidget(parent) {
    buildWindow();
    connectHandlers();
    FormCreate();
}

// ---------------------------------------------------------------- the window

void WorkbenchWindow::buildWindow() {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QString::fromUtf8(kCaption));
    setWindowIcon(workbenchIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(fontOf(Family::SongTi, 12));
    setFixedSize(kClientWidth, kClientHeight);

    auto* content = new QWidget;
    content->setFixedSize(kClientWidth, kContentHeight);
    content->setBackgroundRole(QPalette::Button);
    content->setAutoFillBackground(true);

    buildBasicGroup(content)->setGeometry(8, 4, 356, 325);
    buildRecordGroup(content, "寄存柜号码配置工具", {"Button10", "txtLocker", "Button11"}, Button10, txtLocker,
                     Button11)
        ->setGeometry(410, 4, 361, 64);
    buildRecordGroup(content, "包厢锁号码配置", {"Button13", "txtVipRoom", "Button14"}, Button13, txtVipRoom, Button14)
        ->setGeometry(410, 70, 361, 64);
    buildRecordGroup(content, "手牌码配置", {"Button18", "txtHandID", "Button19"}, Button18, txtHandID, Button19)
        ->setGeometry(410, 136, 361, 64);

    Memo1 = new QPlainTextEdit(content);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(410, 206, 361, 121);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    buildBottomRow(content);
    buildExtendedGroup(content)->setGeometry(33, 386, 736, 119);

    scrollArea_ = new QScrollArea(this);
    scrollArea_->setObjectName(QStringLiteral("ScrollBox"));
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setBackgroundRole(QPalette::Button);
    scrollArea_->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollArea_);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTimerIntervalMs);

    if (const QScreen* desktop = screen()) move(desktop->availableGeometry().center() - rect().center());
}

QWidget* WorkbenchWindow::buildBasicGroup(QWidget* parent) {
    QGroupBox* group = addGroup(parent, "基本功能");

    Button5 = addButton(group, "Button5", "读RFID", {8, 20, 76, 28});
    Edit4 = addField(group, "Edit4", {90, 21, 140, 26}, {fontOf(Family::SongTi, 16), "0", 8});
    Button6 = addButton(group, "Button6", "发卡操作", {238, 20, 110, 28});

    Button7 = addButton(group, "Button7", "消卡操作", {8, 54, 76, 28});
    Edit5 = addField(group, "Edit5", {90, 55, 140, 26}, {fontOf(Family::SongTi, 16), "0"});
    addLabel(group, "发卡前需要读RFID", {238, 50, 112, 14});
    addLabel(group, "消卡无需预读RFID", {238, 66, 112, 14});

    Button9 = addButton(group, "Button9", "读鞋柜密码", {8, 88, 76, 28});
    txtShoesBarPwd =
        addField(group, "txtShoesBarPwd", {90, 89, 64, 26}, {fontOf(Family::System, 16, true), kUnreadMark});
    addLabel(group, "发卡操作后自动随机生成新密码,配合密码鞋柜使用", {162, 82, 100, 52})->setWordWrap(true);

    Button12 = addButton(group, "Button12", "消卡并读出密码", {8, 130, 104, 28});
    addLabel(group, "<--此操作是合并指令，销牌并自动返回密码", {116, 137, 238, 14});

    for (const auto& [text, top] : {std::pair{"宾客销牌结账,收银软件读出手牌中的密码打印密码交给宾客", 166},
                                    std::pair{"( 回收的手牌，只要不经过发牌，可以再次读到密码 )", 182}})
        colourText(addLabel(group, text, {8, top, 344, 14}), QPalette::WindowText, QColor(0xFF, 0x00, 0xFF));

    Button8 = addButton(group, "Button8", "消卡检测寄存柜", {8, 202, 104, 28});
    Edit1 = addField(group, "Edit1", {118, 203, 108, 26}, {fontOf(Family::SongTi, 14), "0"});
    Button4 = addButton(group, "Button4", "强制清寄存柜", {232, 202, 116, 28});

    Button15 = addButton(group, "Button15", "健身手环发牌", {8, 236, 104, 28});
    txtFitUID = addField(group, "txtFitUID", {118, 237, 108, 26}, {fontOf(Family::SongTi, 16), "00000000"});
    Button16 = addButton(group, "Button16", "健身手环销牌", {232, 236, 116, 28});

    Button17 = addButton(group, "Button17", "读取健身手环分配的衣柜内码(销牌前读取)", {8, 270, 340, 28});
    addLabel(group, "健身馆任意手牌开任意空闲柜子模式，指定RFID发牌", {8, 305, 344, 14});
    return group;
}

// One group of the right column: read button, four-digit field, write button.
QWidget* WorkbenchWindow::buildRecordGroup(QWidget* parent, const char* title, const RecordNames& names,
                                           QPushButton*& readButton, QLineEdit*& field, QPushButton*& writeButton) {
    QGroupBox* group = addGroup(parent, title);
    readButton = addButton(group, names.readButton, "读取", {12, 24, 72, 30});
    field = addField(group, names.field, {96, 19, 140, 40}, {fontOf(Family::SongTi, 29, true), "0000", 4});
    writeButton = addButton(group, names.writeButton, "写入", {248, 24, 72, 30});
    return group;
}

void WorkbenchWindow::buildBottomRow(QWidget* parent) {
    constexpr int top = 332;
    CheckBox1 = new QCheckBox(QStringLiteral("自动连续发牌"), parent);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(8, top + 4, 104, 20);
    Button2 = addButton(parent, "Button2", "读卡器信息", {116, top, 92, 28});
    addLabel(parent, "版本:", {216, top + 7, 36, 14});
    Edit2 = addField(parent, "Edit2", {254, top + 1, 96, 26}, {fontOf(Family::SongTi, 16), "0", 0, true});
    addLabel(parent, "客户码:", {362, top + 7, 46, 14});
    TxtCustomID =
        addField(parent, "TxtCustomID", {410, top + 1, 72, 26}, {fontOf(Family::SongTi, 14), kUnreadMark, 0, true});
}

QWidget* WorkbenchWindow::buildExtendedGroup(QWidget* parent) {
    QGroupBox* group = addGroup(parent, "扩展功能");
    Button3 = addButton(group, "Button3", "读手牌码", {12, 20, 96, 28});
    Edit3 = addField(group, "Edit3", {116, 18, 90, 32}, {fontOf(Family::Arial, 21), "0", 4});
    colourText(Edit3, QPalette::Text, Qt::red);
    addLabel(group, "门禁通道", {220, 27, 52, 14});
    ComboBox1 = addList(group, "ComboBox1", {278, 21, 120, 26}, fontOf(Family::SongTi, 16));
    for (const char* channel : kAccessChannels) ComboBox1->addItem(QString::fromUtf8(channel));
    ComboBox1->setPlaceholderText(QString::fromUtf8(kAccessChannels[0]));
    ComboBox1->setCurrentIndex(-1);

    Button1 = addButton(group, "Button1", "写手牌码", {12, 54, 96, 28});

    GetHandTypeBtn = addButton(group, "GetHandTypeBtn", "读手牌类型", {12, 86, 96, 28});
    CMBHandType = addList(group, "CMBHandType", {116, 87, 150, 26}, fontOf(Family::SongTi, 14));
    for (const HandType& type : kHandTypes) CMBHandType->addItem(QString::fromUtf8(type.label));
    CMBHandType->setCurrentIndex(0);
    addLabel(group, "客户码", {280, 93, 40, 14});
    TxtCustomID2 = addField(group, "TxtCustomID2", {324, 87, 80, 26}, {font(), kUnreadMark, 0, true});
    return group;
}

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
void WorkbenchWindow::txtLockerKeyPress(QObject*, QChar& key) { filterDecimalKey(key); }
void WorkbenchWindow::txtVipRoomKeyPress(QObject*, QChar& key) { filterDecimalKey(key); }

bool WorkbenchWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        Memo1DblClick();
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
        QKeyEvent changed(QEvent::KeyPress, press.key(), press.modifiers(), QString(key));
        QCoreApplication::sendEvent(field, &changed);
    }
    return true;
}

// ---------------------------------------------------------------- the frame

std::int32_t WorkbenchWindow::callLibrary(const std::function<std::int32_t()>& call) {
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
        if (steps.reset) steps.reset();
        if (result == 0) {
            if (steps.show) steps.show();
        } else {
            reportFailure(frame, result);
        }
    } catch (const InvalidNumber& invalid) {
        QMessageBox::critical(this, QGuiApplication::applicationDisplayName(),
                              workbench::invalidNumberMessage(invalid));
    }
    if (disables) frame.button->setEnabled(true);
}

void WorkbenchWindow::reportFailure(const Frame& frame, std::int32_t result) {
    const workbench::RefusalLine* explained =
        frame.refusal && frame.refusal->result == result ? frame.refusal : nullptr;
    if (!explained || !explained->replacesErrorLine)
        addLine(QString::fromUtf8(frame.failurePrefix) + QString::number(result));
    if (explained) addLine(QString::fromUtf8(explained->line));
}

// ---------------------------------------------------------------- shared actions

void WorkbenchWindow::readNumberInto(const Frame& frame, ByteExport read, QLineEdit* field, const char* successLine) {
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
    readNumberInto({Button7, Disabled, &kNotGuestClear}, &ClearCard, Edit5, "销牌操作完成...");
}

void WorkbenchWindow::Button9Click() {
    Bytes4 password{};
    runAction({Button9}, {nullptr, [&] { return GetShoesBarPassword(password.data()); },
                          [this] { txtShoesBarPwd->setText(kUnreadMark); },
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
    runAction({Button16, Disabled, &kNotFitnessClear},
              {nullptr, [] { return ClearFitCard(); }, [this] { Edit5->clear(); },
               [this] { addLine("健身手环销牌操作完成..."); }});
}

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
              {nullptr, [&] { return GetLocker(locker.data()); }, [this] { txtLocker->setText(kUnreadMark); },
               [&] {
                   txtLocker->setText(characterForm(locker));
                   addLine(isEmptyLocker(locker) ? "注意：手牌的寄存柜号码为空！！！" : "读寄存柜号码成功...");
               }});
}

void WorkbenchWindow::Button11Click() { writeDigits(Button11, txtLocker, &SetLocker, "写入寄存柜号码成功!"); }

void WorkbenchWindow::Button13Click() {
    Bytes4 room{};
    runAction({Button13},
              {nullptr, [&] { return GetVipRoom(room.data()); }, [this] { txtVipRoom->setText(kUnreadMark); },
               [&] {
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
              {nullptr, [&] { return GetHandId(record.data()); }, [this] { txtHandID->setText(kUnreadMark); },
               [&] {
                   txtHandID->setText(hexForm(record.data(), kCodeLength));
                   addLine("读手牌码成功...");
               }});
}

// The four decimal digits of the field are the hand number in BCD.
void WorkbenchWindow::Button19Click() {
    writeHandRecord(Button19, [this] {
        return workbench::handCodeRecord(workbench::prefixedHexNumber("$0", txtHandID->text()), 0);
    });
}

// ---------------------------------------------------------------- group "扩展功能"

void WorkbenchWindow::Button3Click() {
    Bytes4 record{};
    runAction({Button3, Disabled}, {nullptr, [&] { return GetHandId(record.data()); }, [this] { Edit3->clear(); },
                                    [&] {
                                        Edit3->setText(hexForm(record.data(), kCodeLength));
                                        ComboBox1->setCurrentIndex(accessChannelIndex(record[2]));
                                        addLine("通道内码:" + QString::number(record[2]));
                                    }});
}

// No channel picked (index -1) gives the channel byte 0xFF.
void WorkbenchWindow::Button1Click() {
    writeHandRecord(Button1, [this] {
        const auto channel = static_cast<std::uint8_t>(ComboBox1->currentIndex());
        return workbench::handCodeRecord(workbench::prefixedHexNumber("0x0", Edit3->text()), channel);
    });
}

// The customer code shows only when the check byte matches; the type shows
// whatever the check.
void WorkbenchWindow::GetHandTypeBtnClick() {
    Bytes4 record{};
    runAction({GetHandTypeBtn},
              {[this] { CMBHandType->setCurrentIndex(0); }, [&] { return GetHandType(record.data()); }, nullptr,
               [&] {
                   if (workbench::checkByteMatches(record)) TxtCustomID2->setText(hexForm(record.data(), kCodeLength));
                   CMBHandType->setCurrentIndex(handTypeIndex(record[2]));
               }});
}

// ---------------------------------------------------------------- automatic continuous issue

// Reads and issues whatever lies on the encoder, once a tick, with no line
// for a failure. A tick that comes while a call is still under way (the
// clock question open inside an issue) is skipped.
void WorkbenchWindow::Timer1Timer() {
    if (!CheckBox1->isChecked() || callsUnderWay_ > 0) return;
    emptyLog();
    Bytes4 uid{};
    const std::int32_t read = callLibrary([&] { return ReadRFID(uid.data()); });
    Edit4->clear();
    if (read != 0) return;
    Edit4->setText(hexForm(uid));
    addLine("读卡号成功,正在发卡...");
    if (callLibrary([&] { return SetCard(uid.data()); }) != 0) return;
    Edit4->setText(hexForm(uid));
    addLine("发牌成功...");
}
