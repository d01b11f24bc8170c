// CheckoutQrTool's window driven through its buttons against
// norvik-encoder-sim running as a separate process: read and issue, checkout
// into a QR code that an independent reader scans, the failures that must
// keep the earlier picture, the lenient decode, and the scaled print.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "checkout_qr_window.h"
#include "support/permissions.h"
#include "support/subprocess.h"

#ifndef NORVIK_ENCODER_SIM_PATH
#error "the build must define NORVIK_ENCODER_SIM_PATH"
#endif

namespace {

using norvik::test::EncoderSim;

constexpr const char* kLoginCode = "5A17C0DE";
// A hand-number record: BCD digits 2781, access channel 2, XOR check byte.
constexpr const char* kHandRecord = "278102A4";
const QString kHandNumber = QStringLiteral("2781");
const QString kAgentCode = QStringLiteral("0001");  // the simulator's
const QString kPictureName = QStringLiteral("PWD96.png");

// A checkout text made with no filler for hand number 2781, agent code
// 00 01 at 2019-12-01 01:00:00 UTC (09:00:00 in the test's UTC+8).
const QString kKnownText = QStringLiteral("0000FEFFFFFFFFFF87FF619E611E0698FF01007EFEFF9F071E60");

const char* const kDecodedFields[] = {"Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7", "Edit8", "Edit9"};

// The window with its picture folder, printer and printer set-up dialog in
// the test's hands: a PDF printer, and a dialog that is only noted.
class TestedWindow : public CheckoutQrWindow {
public:
    explicit TestedWindow(QString folder) : folder_(std::move(folder)) {
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setFullPage(true);  // origin at the corner of the sheet
    }

    QPrinter pdf{QPrinter::HighResolution};
    bool setupShown = false;

protected:
    QString programFolder() const override { return folder_; }
    QPrinter& printer() override { return pdf; }
    void showPrinterSetup(QPrinter&) override { setupShown = true; }

private:
    QString folder_;
};

QLineEdit* edit(QWidget& window, const char* name) {
    auto* field = window.findChild<QLineEdit*>(QString::fromLatin1(name));
    if (field == nullptr) qFatal("no field %s", name);
    return field;
}

QString text(QWidget& window, const char* name) { return edit(window, name)->text(); }

QStringList decodedFields(QWidget& window) {
    QStringList fields;
    for (const char* name : kDecodedFields) fields << text(window, name);
    return fields;
}

QImage shownPicture(QWidget& window) {
    return window.findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().toImage().convertToFormat(
        QImage::Format_RGB32);
}

// Clicks the button; a modal message box it opens is answered with OK.
// Returns the box's text, empty when none came up.
QString press(QWidget& window, const char* button) {
    QString boxText;
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&boxText] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        boxText = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    answer.start(0);  // fires only in the event loop of a modal box
    QTest::mouseClick(window.findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
    return boxText;
}

// The text an independent QR reader finds in a picture.
QString scanned(const QString& picture) {
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), picture});
    if (!zbar.waitForFinished(30000)) return QStringLiteral("<zbarimg did not run>");
    return QString::fromLatin1(zbar.readAllStandardOutput()).trimmed();
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The smallest rectangle that holds the picture's dark pixels.
QRect darkArea(const QImage& image) {
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    QRect area;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            if (line[x] < 128) area |= QRect(x, y, 1, 1);
    }
    return area;
}

// Page 1 of a PDF rendered at `dpi` without smoothing, one printer dot to a
// pixel (poppler-utils' pdftoppm).
QImage renderedPage(const QString& pdf, int dpi) {
    const QString prefix = pdf + QStringLiteral(".page");
    const int exitCode = QProcess::execute(
        QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
                                     QStringLiteral("-aa"), QStringLiteral("no"), QStringLiteral("-aaVector"),
                                     QStringLiteral("no"), QStringLiteral("-singlefile"), QStringLiteral("-png"),
                                     pdf, prefix});
    return exitCode == 0 ? QImage(prefix + QStringLiteral(".png")) : QImage();
}

// While it lives, this process cannot write more than `bytes` bytes into a
// file (root included): a longer write fails with EFBIG instead of SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t previousHandler_ = SIG_DFL;
};

constexpr rlim_t kTooSmallForAPicture = 64;  // a PNG signature and header fit, the symbol does not

// The encodings of the images in a PDF (pdfimages -list, poppler-utils):
// "image" for lossless data, "jpeg" for JPEG.
QStringList imageEncodings(const QString& pdf) {
    QProcess list;
    list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    if (!list.waitForFinished(30000)) return {QStringLiteral("<pdfimages did not run>")};
    QStringList encodings;
    const QStringList lines = QString::fromLatin1(list.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines.mid(2)) {
        const QStringList columns = line.simplified().split(QLatin1Char(' '));
        if (columns.size() > 8) encodings << columns[8];
    }
    return encodings;
}

}  // namespace

class CheckoutQrToolTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void focusStartsOnButton1AndFollowsTheTabOrder();
    void readAndIssueWristband();
    void checkoutMakesScannableCodeThatDecodes();
    void unreadableHandNumberKeepsEarlierPicture();
    void unwritablePictureKeepsEarlierOne_data();
    void unwritablePictureKeepsEarlierOne();
    void decodeReadsTextLeniently_data();
    void decodeReadsTextLeniently();
    void printScalesPictureByWholeFactor();
    void readOnlyProgramFolderPutsPictureInDataFolder();

private:
    std::string sim(const std::string& line) { return sim_.command(line); }
    QStringList sounds();
    QString placeGuest(const std::string& uid);
    QString picturePath() const { return folder_->filePath(kPictureName); }

    QTemporaryDir simDir_;
    EncoderSim sim_{NORVIK_ENCODER_SIM_PATH};
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<TestedWindow> window_;
};

void CheckoutQrToolTest::initTestCase() {
    QVERIFY(simDir_.isValid());
    // The simulator and the library both take the code from the environment.
    ::setenv("NORVIK_CARD_LOGIN_CODE", kLoginCode, 1);
    QVERIFY(sim_.start(simDir_.path().toStdString()));
    ::setenv("NORVIK_VIRTUAL_HID_DIR", simDir_.path().toLocal8Bit().constData(), 1);
}

void CheckoutQrToolTest::cleanupTestCase() {
    ::unsetenv("NORVIK_VIRTUAL_HID_DIR");
    QCOMPARE(sim_.stop(), std::optional<int>(0));
}

void CheckoutQrToolTest::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    window_ = std::make_unique<TestedWindow>(folder_->path());
    window_->show();
}

void CheckoutQrToolTest::cleanup() {
    window_.reset();
    folder_.reset();
}

// The sound patterns the encoder was asked for, oldest first.
QStringList CheckoutQrToolTest::sounds() {
    const QString line = QString::fromStdString(sim("sounds"));
    if (!line.startsWith(QStringLiteral("sounds:"))) return {QStringLiteral("<") + line + QStringLiteral(">")};
    QStringList patterns = line.mid(7).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (patterns == QStringList{QStringLiteral("none")}) patterns.clear();
    return patterns;
}

// Lays a guest wristband with a hand-number record on the antenna; what
// went wrong, or an empty text.
QString CheckoutQrToolTest::placeGuest(const std::string& uid) {
    for (const std::string& line : {"place guest " + uid, std::string("hand-id ") + kHandRecord}) {
        const std::string answer = sim(line);
        if (answer.rfind("ok", 0) != 0) return QString::fromStdString("\"" + line + "\" answered: " + answer);
    }
    return {};
}

// Button1 is first in the tab order: it has the focus when the window
// opens, and Tab goes on through the visible controls in their order.
void CheckoutQrToolTest::focusStartsOnButton1AndFollowsTheTabOrder() {
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QStringList order;
    for (int step = 0; step < 5; ++step) {
        QWidget* focused = QApplication::focusWidget();
        order << (focused ? focused->objectName() : QStringLiteral("<none>"));
        QTest::keyClick(focused ? focused : window_.get(), Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{QStringLiteral("Button1"), QStringLiteral("Button2"), QStringLiteral("Edit1"),
                                 QStringLiteral("Button3"), QStringLiteral("txtQrCode")}));
}

void CheckoutQrToolTest::readAndIssueWristband() {
    QCOMPARE(placeGuest("00A1C30D"), QString());
    QCOMPARE(press(*window_, "Button2"), QString());
    QCOMPARE(text(*window_, "Edit1"), QStringLiteral("00A1C30D"));

    const QStringList before = sounds();
    QCOMPARE(press(*window_, "Button3"), QString());
    QCOMPARE(sounds(), before + QStringList{QStringLiteral("8")});  // the encoder issued it

    // A failed read empties the number, so the next issue sends 00000000,
    // which the encoder refuses: not the wristband on the antenna (status 7).
    QCOMPARE(QString::fromStdString(sim("wrong-echo on")), QStringLiteral("ok: wrong echo on"));
    QCOMPARE(press(*window_, "Button2"), QStringLiteral("Error:2"));
    QCOMPARE(text(*window_, "Edit1"), QString());
    QCOMPARE(QString::fromStdString(sim("wrong-echo off")), QStringLiteral("ok: wrong echo off"));
    const QStringList afterIssue = sounds();
    QCOMPARE(press(*window_, "Button3"), QStringLiteral("Error:9"));
    QCOMPARE(sounds(), afterIssue);
}

void CheckoutQrToolTest::checkoutMakesScannableCodeThatDecodes() {
    QCOMPARE(placeGuest("1A2B3C4D"), QString());
    const QStringList before = sounds();
    QCOMPARE(press(*window_, "Button1"), QString());
    QCOMPARE(sounds(), before + QStringList{QStringLiteral("9")});  // cleared
    QCOMPARE(text(*window_, "Edit1"), QStringLiteral("1A2B3C4D"));
    const QString checkoutText = text(*window_, "txtQrCode");
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{52}$")).match(checkoutText).hasMatch(),
             qPrintable(checkoutText));

    const QImage saved(picturePath());
    QCOMPARE(saved.size(), QSize(96, 96));
    QCOMPARE(shownPicture(*window_), saved.convertToFormat(QImage::Format_RGB32));
    QCOMPARE(scanned(picturePath()), checkoutText);

    QCOMPARE(press(*window_, "Button4"), QString());
    const QStringList fields = decodedFields(*window_);
    QCOMPARE(fields.first(), kHandNumber);
    QCOMPARE(fields.last(), kAgentCode);
    const QDateTime decoded(QDate(2000 + fields[1].toInt(), fields[2].toInt(), fields[3].toInt()),
                            QTime(fields[4].toInt(), fields[5].toInt(), fields[6].toInt()));
    QVERIFY2(qAbs(decoded.secsTo(QDateTime::currentDateTime())) <= 60, qPrintable(fields.join(QLatin1Char(' '))));

    // One bit changed: the check fails and only the hand number field says so.
    QString changed = checkoutText;
    changed[20] = QString::number(changed.mid(20, 1).toInt(nullptr, 16) ^ 1, 16).toUpper().at(0);
    edit(*window_, "txtQrCode")->setText(changed);
    QCOMPARE(press(*window_, "Button4"), QString());
    QStringList expected = fields;
    expected.first() = QStringLiteral("Error");
    QCOMPARE(decodedFields(*window_), expected);
}

// The wristband is cleared, but its hand number cannot be read: no new
// picture, and everything the earlier checkout showed and saved stays.
void CheckoutQrToolTest::unreadableHandNumberKeepsEarlierPicture() {
    QCOMPARE(placeGuest("1A2B3C4D"), QString());
    QCOMPARE(press(*window_, "Button1"), QString());
    const QString earlierText = text(*window_, "txtQrCode");
    const QByteArray earlierFile = contents(picturePath());
    const QImage earlierPicture = shownPicture(*window_);
    QVERIFY(!earlierFile.isEmpty());

    QCOMPARE(placeGuest("5E6F7081"), QString());
    const std::string refused = sim("refuse 65 1");  // the hand-number read (command 0x65), status 1
    QVERIFY2(refused.rfind("ok", 0) == 0, ("the simulator's refuse command answered: " + refused).c_str());
    const QStringList before = sounds();
    const QString box = press(*window_, "Button1");
    QCOMPARE(QString::fromStdString(sim("refuse 65 off")).left(2), QStringLiteral("ok"));

    QCOMPARE(box, QStringLiteral("Error:2"));
    QCOMPARE(sounds(), before + QStringList{QStringLiteral("9")});  // cleared all the same
    QCOMPARE(text(*window_, "Edit1"), QStringLiteral("1A2B3C4D"));
    QCOMPARE(text(*window_, "txtQrCode"), earlierText);
    QCOMPARE(contents(picturePath()), earlierFile);
    QCOMPARE(shownPicture(*window_), earlierPicture);

    // The code would carry what was not read: the agent code of an
    // identity read that got no reply (the export still returns 0), or a
    // hand-number record that fails its check.
    for (const char* scene : {"miss 56", "hand-id 27810024"}) {
        QCOMPARE(placeGuest("5E6F7081"), QString());
        QVERIFY(sim(scene).rfind("ok", 0) == 0);
        QCOMPARE(press(*window_, "Button1"), QStringLiteral("Error:0"));
        QCOMPARE(text(*window_, "txtQrCode"), earlierText);
        QCOMPARE(contents(picturePath()), earlierFile);
    }
}

// A picture that cannot be written, root included: a folder in PWD96.png's
// place, or a file-size limit below the PNG's size (the data then cannot be
// written out). A file error; the earlier file, or folder, and the picture
// shown stay, and nothing is left behind.
void CheckoutQrToolTest::unwritablePictureKeepsEarlierOne_data() {
    QTest::addColumn<bool>("folderInTheWay");
    QTest::newRow("folder in the way") << true;
    QTest::newRow("file size limit") << false;
}

void CheckoutQrToolTest::unwritablePictureKeepsEarlierOne() {
    QFETCH(bool, folderInTheWay);
    QCOMPARE(placeGuest("1A2B3C4D"), QString());
    QCOMPARE(press(*window_, "Button1"), QString());
    const QImage earlierPicture = shownPicture(*window_);
    if (folderInTheWay) {
        QVERIFY(QFile::remove(picturePath()));
        QVERIFY(QDir(folder_->path()).mkdir(kPictureName));
    }
    const QByteArray earlierFile = contents(picturePath());

    QCOMPARE(placeGuest("5E6F7081"), QString());
    QString box;
    {
        std::optional<FileSizeLimit> limit;
        if (!folderInTheWay) limit.emplace(kTooSmallForAPicture);
        box = press(*window_, "Button1");
    }
    QVERIFY2(box.startsWith(QStringLiteral("Cannot create file")) && box.contains(picturePath()), qPrintable(box));
    QCOMPARE(QFileInfo(picturePath()).isDir(), folderInTheWay);
    QCOMPARE(contents(picturePath()), earlierFile);
    QCOMPARE(QDir(folder_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{kPictureName});
    QCOMPARE(shownPicture(*window_), earlierPicture);
    QCOMPARE(text(*window_, "Edit1"), QStringLiteral("5E6F7081"));
}

void CheckoutQrToolTest::decodeReadsTextLeniently_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("conversionError");
    QTest::addColumn<QStringList>("fields");  // Edit2 .. Edit9

    const QStringList knownFields{kHandNumber, "19", "12", "1", "9", "0", "0", kAgentCode};
    const QStringList untouched{"0000", "00", "00", "00", "00", "00", "00", "0000"};
    QTest::newRow("checkout text") << kKnownText << false << knownFields;
    QTest::newRow("lower case, anything after the 52nd character")
        << kKnownText.toLower() + QStringLiteral("xyz!") << false << knownFields;
    // 26 zero bytes: a matching check byte and time stamp 0.
    QTest::newRow("empty text") << QString() << false << QStringList{"0", "70", "1", "1", "8", "0", "0", "0000"};
    QTest::newRow("one bit changed") << QString(kKnownText).replace(7, 1, QStringLiteral("E")) << false
                                     << QStringList{"Error", "00", "00", "00", "00", "00", "00", "0000"};
    QTest::newRow("not hexadecimal") << QString(kKnownText).replace(30, 1, QStringLiteral("G")) << true
                                     << untouched;
}

void CheckoutQrToolTest::decodeReadsTextLeniently() {
    QFETCH(QString, input);
    QFETCH(bool, conversionError);
    QFETCH(QStringList, fields);
    edit(*window_, "txtQrCode")->setText(input);
    const QString box = press(*window_, "Button4");
    QCOMPARE(box.isEmpty(), !conversionError);
    if (conversionError) QVERIFY2(box.contains(QStringLiteral("'G")), qPrintable(box));
    QCOMPARE(decodedFields(*window_), fields);
}

// With the offscreen screen's 96 pixels per inch, a 300 dpi printer prints
// each picture pixel as 3 x 3 dots at the corner of the page, and a 72 dpi
// printer gets factor 0 and an empty page.
void CheckoutQrToolTest::printScalesPictureByWholeFactor() {
    QCOMPARE(window_->logicalDpiX(), 96);
    QCOMPARE(window_->logicalDpiY(), 96);
    const QString pdf300 = folder_->filePath(QStringLiteral("300.pdf"));
    const QString pdf72 = folder_->filePath(QStringLiteral("72.pdf"));

    window_->pdf.setOutputFileName(pdf300);
    QVERIFY(press(*window_, "Button5").startsWith(QStringLiteral("Cannot open file")));  // no checkout yet
    QVERIFY(!window_->setupShown);
    QVERIFY(!QFile::exists(pdf300));

    QCOMPARE(placeGuest("1A2B3C4D"), QString());
    QCOMPARE(press(*window_, "Button1"), QString());
    const QRect symbol = darkArea(QImage(picturePath()));
    QVERIFY(!symbol.isEmpty());

    window_->pdf.setResolution(300);
    QCOMPARE(press(*window_, "Button5"), QString());
    QVERIFY(window_->setupShown);
    const QImage page300 = renderedPage(pdf300, 300);
    QVERIFY2(!page300.isNull(), "pdftoppm (poppler-utils) must render the printed page");
    // The renderer may blacken one more row and column of dots at an edge.
    const QRect printed = darkArea(page300);
    const QRect scaled(symbol.topLeft() * 3, symbol.size() * 3);
    QVERIFY2(scaled.adjusted(-1, -1, 1, 1).contains(printed) && printed.contains(scaled.adjusted(1, 1, -1, -1)),
             qPrintable(QStringLiteral("symbol %1,%2 %3x%4 printed at %5,%6 %7x%8")
                            .arg(symbol.x()).arg(symbol.y()).arg(symbol.width()).arg(symbol.height())
                            .arg(printed.x()).arg(printed.y()).arg(printed.width()).arg(printed.height())));
    QCOMPARE(imageEncodings(pdf300), QStringList{QStringLiteral("image")});  // lossless, not jpeg
    QImage corner = page300.copy(0, 0, 288, 288);
    const QString cornerPath = folder_->filePath(QStringLiteral("corner.png"));
    QVERIFY(corner.save(cornerPath));
    QCOMPARE(scanned(cornerPath), text(*window_, "txtQrCode"));

    window_->pdf.setOutputFileName(pdf72);
    window_->pdf.setResolution(72);
    QCOMPARE(press(*window_, "Button5"), QString());
    const QImage page72 = renderedPage(pdf72, 72);
    QVERIFY(!page72.isNull());
    QVERIFY(darkArea(page72).isEmpty());
}

// An installed program's folder takes no files: the picture goes into the
// user's data folder, and printing reads it from there, even once the
// program's folder would take files again.
void CheckoutQrToolTest::readOnlyProgramFolderPutsPictureInDataFolder() {
    QTemporaryDir data;
    QVERIFY(data.isValid());
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    const QString written = data.filePath(QStringLiteral("norvik/CheckoutQrTool/") + kPictureName);
    QVERIFY(QFile::setPermissions(folder_->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                       QFileDevice::ReadOther | QFileDevice::ExeOther));
    QCOMPARE(placeGuest("1A2B3C4D"), QString());
    QString box;
    {
        const norvik::test::WithoutPermissionOverride asAnOrdinaryUser;
        box = press(*window_, "Button1");
    }
    QCOMPARE(box, QString());
    QVERIFY2(QFile::exists(written), qPrintable(written));
    // The window says where: the installer finds the file without looking for it.
    const auto* status = window_->findChild<QLabel*>(QStringLiteral("StatusLine"));
    QVERIFY(status != nullptr);
    QCOMPARE(status->toolTip(), written);
    QVERIFY2(status->text().startsWith(QStringLiteral("二维码图片已保存: ")), qPrintable(status->text()));
    QCOMPARE(QDir(folder_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(scanned(written), text(*window_, "txtQrCode"));
    QCOMPARE(shownPicture(*window_), QImage(written).convertToFormat(QImage::Format_RGB32));

    QVERIFY(QFile::setPermissions(folder_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner));
    const QString pdf = data.filePath(QStringLiteral("print.pdf"));
    window_->pdf.setOutputFileName(pdf);
    window_->pdf.setResolution(300);
    QCOMPARE(press(*window_, "Button5"), QString());
    QVERIFY(window_->setupShown);
    const QImage page = renderedPage(pdf, 72);
    QVERIFY2(!page.isNull(), "pdftoppm (poppler-utils) must render the printed page");
    QVERIFY(!darkArea(page).isEmpty());
    qunsetenv("XDG_DATA_HOME");
}

int main(int argc, char** argv) {
    // The decoded times are local: UTC+8, so that stamp 0 reads 1970-01-01 08:00.
    ::setenv("TZ", "UTC-8", 1);
    ::tzset();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    CheckoutQrToolTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "checkout_qr_tool_test.moc"
