#include "checkout_qr_window.h"

#include <qrencode.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGroupBox>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRect>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "NorvikReader.h"
#include "form_fonts.h"
#include "hex_digits.h"
#include "last_outcome.h"
#include "placement.h"

using norvik::tools::hexText;
using norvik::tools::place;
using norvik::tools::placeButton;
using norvik::tools::placeEdit;
using norvik::tools::placeLabel;

namespace {

constexpr int kClientWidth = 524;
constexpr int kClientHeight = 369;
constexpr int kWindowLeft = 369;
constexpr int kWindowTop = 148;
constexpr int kFormPoints = 8;
constexpr int kLargePoints = 11;

constexpr int kUidSize = 4;
constexpr int kCheckoutTextSize = 52;
constexpr int kCheckoutCodeSize = 26;
constexpr int kDecodedSize = 10;
constexpr int kBoxIdMaxLength = 5;

const char* const kPictureFile = "PWD96.png";
// Where the picture goes when the program's folder cannot take it (an
// installed program in /usr/bin or C:\Program Files): under the user's data
// folder ($XDG_DATA_HOME, ~/.local/share; %LOCALAPPDATA%).
const char* const kDataSubfolder = "norvik/CheckoutQrTool";

// A file can be made in the folder (and is removed again).
bool folderTakesFiles(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("PWD96-XXXXXX.probe")));
    return probe.open();
}

// The QR symbol in its picture: level M, version and segment modes chosen by
// libqrencode (QR_MODE_8 only tells it that the text holds no Kanji), no
// Micro QR. The checkout text is 52 upper-case hex digits, all of the QR
// alphanumeric set, so it fits version 3 (29 x 29 modules; 52 alphanumeric
// characters need 299 bits of the 352 that 3-M holds), or version 2 (25
// modules) when long runs of decimal digits make numeric segments pay.
// The module size is the largest whole number of pixels that leaves the
// four-module quiet zone readers expect: 96 / (29 + 2 * 4) = 2 px, a 58 px
// symbol, centred, with 19 px of white on every side (9.5 modules; version 2:
// 50 px and 23 px). Whole-pixel modules keep every edge sharp on screen and
// in the scaled print (factor 3 at 300 dpi gives 6-dot modules, 0.5 mm).
constexpr int kPictureSize = 96;
constexpr int kQuietModules = 4;

// Black modules on white; a null image when the text cannot be encoded or
// the symbol would not fit.
QImage symbolPicture(const QByteArray& text) {
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code) return {};
    const int modules = code->width;
    const int moduleSize = kPictureSize / (modules + 2 * kQuietModules);
    if (moduleSize < 1) return {};
    const int margin = (kPictureSize - modules * moduleSize) / 2;

    constexpr uchar kBlack = 0;
    constexpr uchar kWhite = 255;
    QImage picture(kPictureSize, kPictureSize, QImage::Format_Grayscale8);
    picture.fill(Qt::white);
    for (int py = margin; py < margin + modules * moduleSize; ++py) {
        uchar* line = picture.scanLine(py);
        const int row = (py - margin) / moduleSize;
        for (int px = margin; px < margin + modules * moduleSize; ++px) {
            const int column = (px - margin) / moduleSize;
            const bool dark = (code->data[static_cast<std::ptrdiff_t>(row) * modules + column] & 1) != 0;
            line[px] = dark ? kBlack : kWhite;
        }
    }
    return picture;
}

// The value of a text of hexadecimal digits in either case; std::nullopt
// when anything else is in it.
std::optional<unsigned> hexValue(const QString& digits) {
    unsigned value = 0;
    for (const QChar c : digits) {
        const int digit = norvik::tools::hexDigitValue(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

QString conversionError(const QString& text) {
    return QStringLiteral("'%1' is not a valid hexadecimal value").arg(text);
}

// The form's font: Tahoma where installed, else a sans-serif that holds the
// Chinese texts too (one face, no fallback search), else the desktop's own.
QFont checkoutFont(int points) {
    const QStringList wanted = QStringList{QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")} +
                               QApplication::font().families();
    QFont font = norvik::tools::formFont(wanted);
    font.setPointSize(points);
    return font;
}

}  // namespace

CheckoutQrWindow::CheckoutQrWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("手牌二维码演示工具,读卡器自动处理手牌号码"));
    setFont(windowFont());
    setFixedSize(kClientWidth, kClientHeight);
    move(kWindowLeft, kWindowTop);
    createControls();
    orderTabs();
    Button1->setFocus();  // first in the tab order: it has the focus at start

    connect(Button1, &QPushButton::clicked, this, &CheckoutQrWindow::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &CheckoutQrWindow::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &CheckoutQrWindow::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &CheckoutQrWindow::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &CheckoutQrWindow::Button5Click);
}

CheckoutQrWindow::~CheckoutQrWindow() = default;

QFont CheckoutQrWindow::windowFont() { return checkoutFont(kFormPoints); }

void CheckoutQrWindow::createControls() {
    const QFont large = checkoutFont(kLargePoints);

    Button2 = placeButton(this, "Button2", {16, 8, 89, 33}, QStringLiteral("读手牌"));
    Edit1 = placeEdit(this, "Edit1", {112, 8, 89, 26}, QStringLiteral("00000000"));
    Edit1->setReadOnly(true);
    Edit1->setFont(large);
    Button3 = placeButton(this, "Button3", {16, 48, 89, 33}, QStringLiteral("发牌"));
    Label2 = placeLabel(this, "Label2", {24, 128, 0, 0}, QStringLiteral("指定柜号:"));
    Label2->hide();
    txtBoxID = placeEdit(this, "txtBoxID", {88, 124, 105, 26}, QStringLiteral("1234"));
    txtBoxID->setMaxLength(kBoxIdMaxLength);
    txtBoxID->setFont(large);
    txtBoxID->hide();
    Button1 = placeButton(this, "Button1", {16, 160, 185, 121}, QStringLiteral("结账消牌生成非联网中控二维码"));

    GroupBox1 = place<QGroupBox>(this, "GroupBox1", {232, 8, 185, 193});
    GroupBox1->setTitle(QStringLiteral("二维码图片"));
    Image1 = place<QLabel>(GroupBox1, "Image1", {16, 24, 153, 153});
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // no stretching

    Button5 = placeButton(this, "Button5", {232, 216, 185, 41}, QStringLiteral("打印机输出二维码"));
    Label1 = placeLabel(this, "Label1", {32, 296, 0, 0}, QStringLiteral("二维码数据"));
    txtQrCode = placeEdit(this, "txtQrCode", {112, 288, 377, 21}, QString());
    Button4 = placeButton(this, "Button4", {24, 325, 89, 25}, QStringLiteral("数据解码"));
    Label3 = placeLabel(this, "Label3", {120, 330, 0, 0}, QStringLiteral("手牌号码"));
    Edit2 = placeEdit(this, "Edit2", {176, 327, 49, 21}, QStringLiteral("0000"));
    Edit2->setEnabled(false);
    Label4 = placeLabel(this, "Label4", {226, 330, 0, 0}, QStringLiteral("结账时间"));
    Edit3 = placeEdit(this, "Edit3", {285, 327, 31, 21}, QStringLiteral("00"));
    Edit4 = placeEdit(this, "Edit4", {325, 327, 30, 21}, QStringLiteral("00"));
    Edit5 = placeEdit(this, "Edit5", {364, 327, 34, 21}, QStringLiteral("00"));
    Edit6 = placeEdit(this, "Edit6", {402, 327, 21, 21}, QStringLiteral("00"));
    Edit7 = placeEdit(this, "Edit7", {434, 327, 21, 21}, QStringLiteral("00"));
    Edit8 = placeEdit(this, "Edit8", {458, 327, 21, 21}, QStringLiteral("00"));
    // Below the client area: never seen, though the decode fills Edit9.
    Label5 = placeLabel(this, "Label5", {112, 395, 0, 0}, QStringLiteral("代理商码"));
    Edit9 = placeEdit(this, "Edit9", {176, 392, 49, 21}, QStringLiteral("0000"));
    Edit9->setEnabled(false);
    // In the strip below the decode row, inside the client area.
    StatusLine = placeLabel(this, "StatusLine", {8, 352, 508, 16}, QString());
}

void CheckoutQrWindow::orderTabs() {
    QWidget* const order[] = {Button1, GroupBox1, Button2, Edit1, Button3, txtBoxID, txtQrCode, Button4, Edit2,
                              Edit3,   Edit4,     Edit5,   Edit6, Edit7,   Edit8,    Edit9,     Button5};
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

QString CheckoutQrWindow::programFolder() const { return QCoreApplication::applicationDirPath(); }

// Beside the program while its folder takes files (a portable copy keeps
// the picture with it), else in the user's data folder, made when needed.
QString CheckoutQrWindow::pictureFolder() const {
    const QString program = programFolder();
    if (folderTakesFiles(program)) return program;
    const QString userData = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                 .filePath(QString::fromLatin1(kDataSubfolder));
    QDir().mkpath(userData);
    return userData;
}

QPrinter& CheckoutQrWindow::printer() {
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void CheckoutQrWindow::showPrinterSetup(QPrinter& target) {
    QPrintDialog dialog(&target, this);
    dialog.setObjectName(QStringLiteral("PrinterSetupDialog1"));
    dialog.exec();
}

QString CheckoutQrWindow::picturePath() const {
    return QDir(pictureFolder()).filePath(QString::fromLatin1(kPictureFile));
}

// Where the last picture was written; before any, where it would be.
QString CheckoutQrWindow::writtenPicturePath() const {
    return writtenPicture_.isEmpty() ? picturePath() : writtenPicture_;
}

// "Error:" and the result code, as the encoder exports report failures;
// the library's sentence below it where the code alone does not tell.
void CheckoutQrWindow::showResultError(std::int32_t result, const QString& detail) {
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), QStringLiteral("Error:%1").arg(result), QMessageBox::Ok,
                    this);
    if (!detail.isEmpty()) box.setInformativeText(detail);
    box.exec();
}

// Conversion and file errors.
void CheckoutQrWindow::showFailure(const QString& text) {
    QMessageBox box(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

// Written to a temporary file in the same folder and renamed over the old
// one: a picture that cannot be written leaves the earlier file as it was.
bool CheckoutQrWindow::savePicture(const QImage& picture) {
    const QString path = picturePath();
    QSaveFile file(path);
    QString error;
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
    } else {
        QImageWriter writer(&file, "png");
        if (!writer.write(picture)) {
            error = writer.errorString();
            file.cancelWriting();
        } else if (!file.flush()) {
            // commit() alone would not see a buffered write that fails only
            // when it is flushed (a full disk, a file-size limit) and would
            // rename the short file over the old one.
            error = file.errorString();
            file.cancelWriting();
        }
        if (!file.commit() && error.isEmpty()) error = file.errorString();
    }
    if (error.isEmpty()) {
        writtenPicture_ = path;
        showSavedPath(path);
        return true;
    }
    showFailure(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), error));
    return false;
}

// The whole path as the tool tip; the line itself shortened in the middle
// where it does not fit.
void CheckoutQrWindow::showSavedPath(const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    const QString line = QStringLiteral("二维码图片已保存: %1").arg(shown);
    StatusLine->setText(StatusLine->fontMetrics().elidedText(line, Qt::ElideMiddle, StatusLine->width()));
    StatusLine->setToolTip(shown);
}

bool CheckoutQrWindow::loadPicture(QImage& picture) {
    const QString path = writtenPicturePath();
    if (!picture.load(path, "png")) {
        showFailure(QStringLiteral("Cannot open file \"%1\".").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    Image1->setPixmap(QPixmap::fromImage(picture));
    return true;
}

void CheckoutQrWindow::Button1Click() {
    std::array<std::uint8_t, kUidSize> uid{};
    std::int32_t result = ClearCard(uid.data());
    if (result != 0) {
        showResultError(result);
        return;
    }
    std::array<char, kCheckoutTextSize> text{};
    result = pbBulidQrCodeStr(text.data());
    // A 0 that the library does not call done: a code built after the
    // agent code's read got no reply, or from a hand-number record that
    // fails its check, would carry what was not read.
    if (result != 0 || !norvik::tools::lastExportDone()) {
        showResultError(result, result == 0 ? norvik::tools::lastOutcomeSentence() : QString());
        return;  // the wristband stays cleared
    }
    const QByteArray checkoutText(text.data(), kCheckoutTextSize);
    Edit1->setText(hexText(uid.data(), uid.size()));
    txtQrCode->setText(QString::fromLatin1(checkoutText));

    const QImage picture = symbolPicture(checkoutText);
    if (picture.isNull()) {
        showFailure(QStringLiteral("The QR code of \"%1\" cannot be made.").arg(QString::fromLatin1(checkoutText)));
        return;
    }
    if (!savePicture(picture)) return;
    QImage saved;
    loadPicture(saved);
}

void CheckoutQrWindow::Button2Click() {
    Edit1->setText(QStringLiteral("00000000"));
    std::array<std::uint8_t, kUidSize> uid{};
    const std::int32_t result = ReadRFID(uid.data());
    Edit1->clear();
    if (result != 0) {
        showResultError(result);
        return;
    }
    Edit1->setText(hexText(uid.data(), uid.size()));
}

// The number in Edit1, padded on the left with zeros to eight digits; an
// empty field issues 00000000.
void CheckoutQrWindow::Button3Click() {
    const QString digits = (QStringLiteral("00000000") + Edit1->text()).right(qsizetype{2} * kUidSize);
    std::array<std::uint8_t, kUidSize> uid{};
    for (qsizetype k = 0; k < kUidSize; ++k) {
        const QString pair = digits.mid(2 * k, 2);
        const std::optional<unsigned> value = hexValue(pair);
        if (!value) {
            showFailure(conversionError(pair));
            return;
        }
        uid[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(*value);
    }
    const std::int32_t result = SetCard(uid.data());
    if (result != 0) showResultError(result);
}

// Pairs of digits, leniently: a pair missing at the end of a short text
// counts as 0, a lone last digit as its own value, and whatever follows the
// 52nd character is ignored.
void CheckoutQrWindow::Button4Click() {
    const QString text = txtQrCode->text();
    std::array<std::uint8_t, kCheckoutCodeSize> code{};
    for (qsizetype i = 0; i < kCheckoutCodeSize; ++i) {
        const QString pair = text.mid(2 * i, 2);
        const std::optional<unsigned> value = hexValue(pair);
        if (!value) {
            showFailure(conversionError(pair));
            return;
        }
        code[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(*value & 0xFF);
    }
    std::array<std::uint8_t, kDecodedSize> decoded{};
    if (DecodeQrCode(code.data(), decoded.data()) != 0) {
        Edit2->setText(QStringLiteral("Error"));
        return;
    }
    Edit2->setText(QString::number(decoded[0] * 256 + decoded[1]));
    QLineEdit* const timeFields[] = {Edit3, Edit4, Edit5, Edit6, Edit7, Edit8};
    for (std::size_t i = 0; i < std::size(timeFields); ++i) timeFields[i]->setText(QString::number(decoded[2 + i]));
    Edit9->setText(hexText(decoded.data() + 8, 2));
}

// The picture at the top left of the page, each pixel as many printer dots
// as the printer's resolution holds the screen's (whole factors; a printer
// coarser than the screen gives 0 and an empty page).
void CheckoutQrWindow::Button5Click() {
    QImage picture;
    if (!loadPicture(picture)) return;
    QPrinter& target = printer();
    showPrinterSetup(target);

    QPainter painter;
    if (!painter.begin(&target)) {
        showFailure(QStringLiteral("Printing failed: the printer \"%1\" cannot start a job.").arg(target.printerName()));
        return;
    }
    const int factorX = target.logicalDpiX() / std::max(1, logicalDpiX());
    const int factorY = target.logicalDpiY() / std::max(1, logicalDpiY());
    // Kept lossless: a print engine that may pick JPEG would blur the modules.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    painter.drawImage(QRect(0, 0, factorX * picture.width(), factorY * picture.height()), picture);
    painter.end();  // ends the job whatever the drawing did
}
