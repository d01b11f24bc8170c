// CheckoutQrTool's window: reads, issues and clears a wristband, turns the
// checkout into a QR code (shown on screen, saved as PWD96.png beside the
// program or, where that folder takes no files, in the user's data folder;
// printable) and decodes a checkout text back into hand number,
// time and agent code. All encoder work goes through NorvikReader.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;

class CheckoutQrWindow : public QWidget {
    Q_OBJECT

public:
    explicit CheckoutQrWindow(QWidget* parent = nullptr);
    ~CheckoutQrWindow() override;

    CheckoutQrWindow(const CheckoutQrWindow&) = delete;
    CheckoutQrWindow& operator=(const CheckoutQrWindow&) = delete;

    // The font of the window and of the controls that keep its font.
    static QFont windowFont();

protected:
    // The executable's folder, which holds PWD96.png while it takes files.
    virtual QString programFolder() const;
    // The printer the print button draws on (the system's current printer).
    virtual QPrinter& printer();
    // The printer set-up dialog shown before printing; its outcome is not
    // looked at, the picture goes to the printer then selected.
    virtual void showPrinterSetup(QPrinter& printer);

private slots:
    void Button1Click();  // checkout: clear, make the QR code, save and show it
    void Button2Click();  // read the wristband number
    void Button3Click();  // issue the wristband in Edit1
    void Button4Click();  // decode txtQrCode
    void Button5Click();  // print PWD96.png

private:
    void createControls();
    void orderTabs();
    QString pictureFolder() const;
    QString picturePath() const;
    QString writtenPicturePath() const;
    bool savePicture(const QImage& picture);
    bool loadPicture(QImage& picture);
    void showSavedPath(const QString& path);
    void showResultError(std::int32_t result, const QString& detail = QString());
    void showFailure(const QString& text);

    QPushButton* Button2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button3 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* txtBoxID = nullptr;
    QPushButton* Button1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* Button5 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtQrCode = nullptr;
    QPushButton* Button4 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* Edit9 = nullptr;
    // The window's status line: where the last picture was saved.
    QLabel* StatusLine = nullptr;

    std::unique_ptr<QPrinter> printer_;  // made when first printing
    QString writtenPicture_;             // the last PWD96.png written; printing reads it
};
