// ReaderWorkbench's form: the window, its controls at their pixel positions,
// fonts and colours. The actions are in workbench_window.cpp.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "form_fonts.h"
#include "placement.h"
#include "workbench_window.h"

using norvik::tools::placeButton;
using norvik::tools::placeGroup;
using norvik::tools::placeLabel;

namespace {

// Window, in pixels: the client area, and the contents that reach below it
// (the group "扩展功能" lies wholly below the client area).
constexpr int kClientWidth = 779;
constexpr int kClientHeight = 380;
// Ends where the extended group ends, 386 + 119 = 505; the content widget clips what reaches
// further, so a taller group needs a larger value here.
constexpr int kContentHeight = 505;
constexpr int kTimerIntervalMs = 1000;

constexpr const char* kCaption = "NorvikReader.DLL 对接演示 Qt版本(2017.03)";
const QColor kFuchsia(0xFF, 0x00, 0xFF);

// The form's fonts, each with its stand-ins where it is not installed: a
// CJK serif for 宋体, and Latin faces for the fields that show figures only
// (typed through the key filters), so that the window loads one CJK face.
enum class Family { SongTi, SongTiFigures, System, Arial };

QStringList familiesOf(Family family) {
    const QStringList songTi{QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun")};
    switch (family) {
    case Family::SongTi:
        return songTi + QStringList{QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC"),
                                    QStringLiteral("Noto Sans CJK SC")};
    case Family::SongTiFigures:
        return songTi + QStringList{QStringLiteral("DejaVu Serif"), QStringLiteral("Liberation Serif")};
    case Family::System:
        return {QStringLiteral("System"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};
    case Family::Arial:
        return {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    }
    return {};
}

QFont fontOf(Family family, int pixelHeight, bool bold = false) {
    QFont font = norvik::tools::formFont(familiesOf(family));
    // Pixels and not points: the controls have fixed pixel sizes, and a point size would grow with
    // the screen's DPI and overrun them.
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

QIcon workbenchIcon() {
    QPixmap picture(32, 32);
    // A new pixmap starts with undefined pixels, so the ground is cleared before the shapes are
    // painted.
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

// Callers fill it by position and may stop after the text; a read-only field without a limit has
// to spell out both, as in {font, text, 0, true}.
struct FieldLook {
    QFont font;
    const char* text;
    int maxLength = 0;  // 0: no limit
    bool readOnly = false;
};

QLineEdit* placeField(QWidget* parent, const char* name, const QRect& geometry, const FieldLook& look) {
    // The font before the text, so that the text is laid out once.
    auto* field = norvik::tools::place<QLineEdit>(parent, name, geometry);
    field->setFont(look.font);
    field->setText(QString::fromUtf8(look.text));
    // Zero must not reach setMaxLength, where it would mean a field that holds no character at
    // all.
    if (look.maxLength > 0) field->setMaxLength(look.maxLength);
    field->setReadOnly(look.readOnly);
    return field;
}

QStringList entriesOf(const char* const* labels, std::size_t count) {
    QStringList entries;
    for (std::size_t i = 0; i < count; ++i) entries << QString::fromUtf8(labels[i]);
    return entries;
}

}  // namespace

QFont WorkbenchWindow::windowFont() { return fontOf(Family::SongTi, 12); }

// Creates the controls and sets the member pointers, so it has to run before connectHandlers and
// FormCreate, which use them. The controls are owned through their Qt parents and need no delete.
void WorkbenchWindow::buildWindow() {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QString::fromUtf8(kCaption));
    setWindowIcon(workbenchIcon());
    // CustomizeWindowHint drops the default title bar buttons, so only what is listed comes back:
    // with no minimise or maximise hint the window, whose size is fixed below, offers neither.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(windowFont());
    setFixedSize(kClientWidth, kClientHeight);

    // A child of the window from the start: its controls are laid out in the
    // window's font at once, not first in the application's.
    auto* content = new QWidget(this);
    content->setFixedSize(kClientWidth, kContentHeight);
    content->setBackgroundRole(QPalette::Button);
    // Without this a plain child widget does not paint its background, and the role set above
    // would have no effect.
    content->setAutoFillBackground(true);

    buildBasicGroup(content, {8, 4, 356, 325});
    buildRecordGroup(content, {410, 4, 361, 64}, "寄存柜号码配置工具", {"Button10", "txtLocker", "Button11"},
                     Button10, txtLocker, Button11);
    buildRecordGroup(content, {410, 70, 361, 64}, "包厢锁号码配置", {"Button13", "txtVipRoom", "Button14"}, Button13,
                     txtVipRoom, Button14);
    buildRecordGroup(content, {410, 136, 361, 64}, "手牌码配置", {"Button18", "txtHandID", "Button19"}, Button18,
                     txtHandID, Button19);

    Memo1 = norvik::tools::place<QPlainTextEdit>(content, "Memo1", {410, 206, 361, 121});
    // A bar that came and went would change the width of the text and wrap the log's lines anew.
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    buildBottomRow(content);
    buildExtendedGroup(content, {33, 386, 736, 119});

    scrollArea_ = new QScrollArea(this);
    scrollArea_->setObjectName(QStringLiteral("ScrollBox"));
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setBackgroundRole(QPalette::Button);
    // The scroll area takes over content as its parent and owner from here. It leaves the size
    // alone, as it does not resize its widget by default, so 505 pixels scroll inside a window 380
    // high.
    scrollArea_->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollArea_);

    // Only prepared here: FormCreate starts it once the handlers are connected.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTimerIntervalMs);

    // Works from the available area, which leaves out task bars. With 1920 x 1040 free from the
    // corner (0, 0) the centres are (959, 519) and (389, 189), and the window goes to (570, 330).
    // A window without a screen stays where it is.
    if (const QScreen* desktop = screen()) move(desktop->availableGeometry().center() - rect().center());
}

// All positions are relative to the group. Controls the handlers need go to members; the labels
// are left to the group that owns them.
void WorkbenchWindow::buildBasicGroup(QWidget* parent, const QRect& geometry) {
    QGroupBox* group = placeGroup(parent, geometry, "基本功能");

    Button5 = placeButton(group, "Button5", {8, 20, 76, 28}, "读RFID");
    Edit4 = placeField(group, "Edit4", {90, 21, 140, 26}, {fontOf(Family::SongTi, 16), "0", 8});
    Button6 = placeButton(group, "Button6", {238, 20, 110, 28}, "发卡操作");

    Button7 = placeButton(group, "Button7", {8, 54, 76, 28}, "消卡操作");
    Edit5 = placeField(group, "Edit5", {90, 55, 140, 26}, {fontOf(Family::SongTi, 16), "0"});
    placeLabel(group, nullptr, {238, 50, 112, 14}, "发卡前需要读RFID");
    placeLabel(group, nullptr, {238, 66, 112, 14}, "消卡无需预读RFID");

    Button9 = placeButton(group, "Button9", {8, 88, 76, 28}, "读鞋柜密码");
    txtShoesBarPwd = placeField(group, "txtShoesBarPwd", {90, 89, 64, 26},
                                {fontOf(Family::System, 16, true), workbench::kUnreadMark});
    placeLabel(group, nullptr, {162, 82, 100, 52}, "发卡操作后自动随机生成新密码,配合密码鞋柜使用")->setWordWrap(true);

    Button12 = placeButton(group, "Button12", {8, 130, 104, 28}, "消卡并读出密码");
    placeLabel(group, nullptr, {116, 137, 238, 14}, "<--此操作是合并指令，销牌并自动返回密码");

    const std::pair<const char*, const char*> fuchsiaLines[] = {
        {"CheckoutNote", "宾客销牌结账,收银软件读出手牌中的密码打印密码交给宾客"},
        {"ReturnedNote", "( 回收的手牌，只要不经过发牌，可以再次读到密码 )"}};
    int top = 166;
    for (const auto& [name, text] : fuchsiaLines) {
        norvik::tools::colourLabelText(placeLabel(group, name, {8, top, 344, 14}, text), kFuchsia);
        top += 16;
    }

    Button8 = placeButton(group, "Button8", {8, 202, 104, 28}, "消卡检测寄存柜");
    Edit1 = placeField(group, "Edit1", {118, 203, 108, 26}, {fontOf(Family::SongTi, 14), "0"});
    Button4 = placeButton(group, "Button4", {232, 202, 116, 28}, "强制清寄存柜");

    Button15 = placeButton(group, "Button15", {8, 236, 104, 28}, "健身手环发牌");
    // Has neither a length limit nor a key filter: issueBytes pads or cuts the text and refuses
    // bad digits when the button is pressed.
    txtFitUID = placeField(group, "txtFitUID", {118, 237, 108, 26}, {fontOf(Family::SongTi, 16), "00000000"});
    Button16 = placeButton(group, "Button16", {232, 236, 116, 28}, "健身手环销牌");

    Button17 = placeButton(group, "Button17", {8, 270, 340, 28}, "读取健身手环分配的衣柜内码(销牌前读取)");
    placeLabel(group, nullptr, {8, 305, 344, 14}, "健身馆任意手牌开任意空闲柜子模式，指定RFID发牌");
}

// One group of the right column: read button, four-digit field, write button.
void WorkbenchWindow::buildRecordGroup(QWidget* parent, const QRect& geometry, const char* title,
                                       const RecordNames& names, QPushButton*& readButton, QLineEdit*& field,
                                       QPushButton*& writeButton) {
    QGroupBox* group = placeGroup(parent, geometry, title);
    // The control pointers are reference parameters, so the caller's members are set as the
    // controls are made.
    readButton = placeButton(group, names.readButton, {12, 24, 72, 30}, "读取");
    // Four characters suit both uses of these fields, four ASCII digits and a two-byte code, and
    // also hold the unread mark.
    field = placeField(group, names.field, {96, 19, 140, 40}, {fontOf(Family::SongTiFigures, 29, true), "0000", 4});
    writeButton = placeButton(group, names.writeButton, {248, 24, 72, 30}, "写入");
}

void WorkbenchWindow::buildBottomRow(QWidget* parent) {
    // Lies below the groups above, which end at 329, and its 28 pixel buttons end at 360, so the
    // row shows without scrolling.
    constexpr int top = 332;
    CheckBox1 = norvik::tools::place<QCheckBox>(parent, "CheckBox1", {8, top + 4, 104, 20});
    CheckBox1->setText(QStringLiteral("自动连续发牌"));
    Button2 = placeButton(parent, "Button2", {116, top, 92, 28}, "读卡器信息");
    placeLabel(parent, nullptr, {216, top + 7, 36, 14}, "版本:");
    Edit2 = placeField(parent, "Edit2", {254, top + 1, 96, 26}, {fontOf(Family::SongTi, 16), "0", 0, true});
    placeLabel(parent, nullptr, {362, top + 7, 46, 14}, "客户码:");
    TxtCustomID = placeField(parent, "TxtCustomID", {410, top + 1, 72, 26},
                             {fontOf(Family::SongTi, 14), workbench::kUnreadMark, 0, true});
}

void WorkbenchWindow::buildExtendedGroup(QWidget* parent, const QRect& geometry) {
    QGroupBox* group = placeGroup(parent, geometry, "扩展功能");
    Button3 = placeButton(group, "Button3", {12, 20, 96, 28}, "读手牌码");
    // The limit of four hexadecimal digits keeps the hand code within the 16 bits that
    // handCodeRecord can store.
    Edit3 = placeField(group, "Edit3", {116, 18, 90, 32}, {fontOf(Family::Arial, 21), "0", 4});
    QPalette red = Edit3->palette();  // a line edit draws its text with the text role
    red.setColor(QPalette::Text, Qt::red);
    Edit3->setPalette(red);
    placeLabel(group, nullptr, {220, 27, 52, 14}, "门禁通道");
    // Rows follow the table because the row number is the channel byte: Button1Click sends the
    // picked index as it is. A sorted or shortened list would write other channels.
    ComboBox1 = norvik::tools::placeList(
        group, "ComboBox1", {278, 21, 120, 26},
        entriesOf(workbench::kAccessChannels.data(), workbench::kAccessChannels.size()));
    ComboBox1->setFont(fontOf(Family::SongTi, 16));
    ComboBox1->setPlaceholderText(QString::fromUtf8(workbench::kAccessChannels[0]));
    // No row is picked at the start; the box shows the placeholder while the index is -1.
    ComboBox1->setCurrentIndex(-1);

    Button1 = placeButton(group, "Button1", {12, 54, 96, 28}, "写手牌码");

    GetHandTypeBtn = placeButton(group, "GetHandTypeBtn", {12, 86, 96, 28}, "读手牌类型");
    QStringList handTypes;
    // Same order as the table, since handTypeIndex returns a position in it that is used as the
    // row.
    for (const workbench::HandType& type : workbench::kHandTypes) handTypes << QString::fromUtf8(type.label);
    CMBHandType = norvik::tools::placeList(group, "CMBHandType", {116, 87, 150, 26}, handTypes);
    CMBHandType->setFont(fontOf(Family::SongTi, 14));
    CMBHandType->setCurrentIndex(0);
    placeLabel(group, nullptr, {280, 93, 40, 14}, "客户码");
    // font() is the window's own font, set at the start of buildWindow.
    TxtCustomID2 = placeField(group, "TxtCustomID2", {324, 87, 80, 26}, {font(), workbench::kUnreadMark, 0, true});
}
