// ReaderWorkbench's window: one button per library export, the outcome in the
// field beside the button and as lines in the log, and the automatic
// continuous issue on a one-second timer. Controls carry their form names as
// object names; handlers are named after control and event.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "NorvikReader.h"
#include "text_forms.h"

class QCheckBox;
class QComboBox;
class QEvent;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRect;
class QScrollArea;
class QTimer;

namespace workbench {
struct RefusalLine;
}  // namespace workbench

class WorkbenchWindow : public QWidget {
    Q_OBJECT

public:
    explicit WorkbenchWindow(QWidget* parent = nullptr);

    // The application title: task bar and the application's error boxes.
    static QString applicationTitle();
    // The font of the window and of the controls that keep its font.
    static QFont windowFont();

public slots:
    void FormCreate();

    // Group "基本功能".
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button9Click();
    void Button12Click();
    void Button8Click();
    void Button4Click();
    void Button15Click();
    void Button16Click();
    void Button17Click();

    // Reader information and the configuration groups.
    void Button2Click();
    void Button10Click();
    void Button11Click();
    void Button13Click();
    void Button14Click();
    void Button18Click();
    void Button19Click();

    // Group "扩展功能".
    void Button3Click();
    void Button1Click();
    void GetHandTypeBtnClick();

    void Memo1DblClick();
    void Timer1Timer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Key-press handlers: a refused character comes back as 0.
    void Edit4KeyPress(QObject* sender, QChar& key);
    void Edit3KeyPress(QObject* sender, QChar& key);
    void txtLockerKeyPress(QObject* sender, QChar& key);
    void txtVipRoomKeyPress(QObject* sender, QChar& key);
    using KeyPressHandler = void (WorkbenchWindow::*)(QObject* sender, QChar& key);
    bool filterKeyPress(QLineEdit* field, KeyPressHandler handler, QEvent* event);

    // How a button action runs around its library call.
    enum ButtonDuringCall { StaysEnabled, Disabled };
    enum LogAtStart { EmptiesLog, KeepsLog };
    struct Frame {
        QPushButton* button;
        ButtonDuringCall duringCall = StaysEnabled;
        const workbench::RefusalLine* refusal = nullptr;  // extra line for one result code
        LogAtStart logAtStart = EmptiesLog;
        const char* failurePrefix = "Error:";
    };
    struct Steps {
        std::function<void()> prepare;  // builds the buffer; may throw InvalidNumber
        std::function<std::int32_t()> call;
        std::function<void()> reset;  // right after the call, whatever the result
        std::function<void()> show;   // on result 0: fields and the success line
    };
    void runAction(const Frame& frame, const Steps& steps);
    void reportFailure(const Frame& frame, std::int32_t result);
    std::int32_t callLibrary(const std::function<std::int32_t()>& call);

    // An export that takes one byte buffer.
    using ByteExport = std::int32_t(NORVIK_CALL*)(std::uint8_t* buffer);
    // Actions that differ only in their button, field and export.
    void readNumberInto(const Frame& frame, ByteExport read, QLineEdit* field, const char* successLine);
    void issueNumberFrom(QPushButton* button, QLineEdit* field, ByteExport issue, const workbench::RefusalLine& refusal,
                         const char* successLine);
    void writeDigits(QPushButton* button, QLineEdit* field, ByteExport write, const char* successLine);
    void writeHandRecord(QPushButton* button, const std::function<workbench::Bytes4()>& build);

    void emptyLog();
    void addLine(const QString& line);

    // The form (workbench_form.cpp).
    void buildWindow();
    void buildBasicGroup(QWidget* parent, const QRect& geometry);
    struct RecordNames {
        const char* readButton;
        const char* field;
        const char* writeButton;
    };
    void buildRecordGroup(QWidget* parent, const QRect& geometry, const char* title, const RecordNames& names,
                          QPushButton*& readButton, QLineEdit*& field, QPushButton*& writeButton);
    void buildExtendedGroup(QWidget* parent, const QRect& geometry);
    void buildBottomRow(QWidget* parent);

    void connectHandlers();

    QScrollArea* scrollArea_ = nullptr;

    // Group "基本功能".
    QPushButton* Button5 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button7 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QPushButton* Button9 = nullptr;
    QLineEdit* txtShoesBarPwd = nullptr;
    QPushButton* Button12 = nullptr;
    QPushButton* Button8 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button15 = nullptr;
    QLineEdit* txtFitUID = nullptr;
    QPushButton* Button16 = nullptr;
    QPushButton* Button17 = nullptr;

    // Bottom row.
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* Button2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* TxtCustomID = nullptr;

    // Right column.
    QPushButton* Button10 = nullptr;
    QLineEdit* txtLocker = nullptr;
    QPushButton* Button11 = nullptr;
    QPushButton* Button13 = nullptr;
    QLineEdit* txtVipRoom = nullptr;
    QPushButton* Button14 = nullptr;
    QPushButton* Button18 = nullptr;
    QLineEdit* txtHandID = nullptr;
    QPushButton* Button19 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    // Group "扩展功能".
    QPushButton* Button3 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* GetHandTypeBtn = nullptr;
    QComboBox* CMBHandType = nullptr;
    QLineEdit* TxtCustomID2 = nullptr;

    QTimer* Timer1 = nullptr;

    // Library calls under way: more than 0 while the library's clock question
    // is open inside an issue. A timer tick meanwhile is skipped.
    int callsUnderWay_ = 0;
};
