#include "question_box.h"

#include <xcb/xcb.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "NorvikReader.h"

namespace norvik::tools {
namespace {

constexpr std::int32_t kAnswerYes = 6;
constexpr std::int32_t kAnswerNo = 7;

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Qt gives a window whose title is empty the application's name as its
// caption. On X11 the window's name properties are emptied once the native
// window exists, so the window manager shows no caption. Other platforms
// (Wayland, for one) keep the caption Qt gives.
void emptyCaption(QWidget& box) {
    box.setWindowTitle(QString());
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    xcb_connection_t* connection = x11->connection();
    if (connection == nullptr) return;
    const auto window = static_cast<xcb_window_t>(box.winId());  // creates the native window
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    const xcb_atom_t utf8 = atomNamed(connection, "UTF8_STRING");
    for (const char* name : {"_NET_WM_NAME", "_NET_WM_VISIBLE_NAME"}) {
        const xcb_atom_t property = atomNamed(connection, name);
        if (property != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, utf8, 8, 0, nullptr);
    }
    xcb_flush(connection);
}

std::int32_t NORVIK_CALL askWithBox(const char* caption, const char* text) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(caption), QString::fromUtf8(text),
                    QMessageBox::Yes | QMessageBox::No);
    box.setObjectName(QString::fromLatin1(kQuestionBoxName));
    box.setWindowModality(Qt::NonModal);
    if (QString::fromUtf8(caption).isEmpty()) emptyCaption(box);

    QEventLoop answered;
    QObject::connect(&box, &QMessageBox::finished, &answered, &QEventLoop::quit);
    box.show();
    answered.exec();  // also ends when the application quits
    return box.clickedButton() == box.button(QMessageBox::Yes) ? kAnswerYes : kAnswerNo;
}

}  // namespace

void installQuestionBox() { SetQuestionHandler(&askWithBox); }

}  // namespace norvik::tools
