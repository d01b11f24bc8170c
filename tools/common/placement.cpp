#include "placement.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStringList>

namespace norvik::tools {

QPushButton* placeButton(QWidget* parent, const char* name, const QRect& geometry, const QString& text) {
    auto* button = place<QPushButton>(parent, name, geometry);
    button->setText(text);
    return button;
}

QLineEdit* placeEdit(QWidget* parent, const char* name, const QRect& geometry, const QString& text) {
    auto* edit = place<QLineEdit>(parent, name, geometry);
    edit->setText(text);
    return edit;
}

QGroupBox* placeGroup(QWidget* parent, const QRect& geometry, const QString& title) {
    auto* group = place<QGroupBox>(parent, nullptr, geometry);
    group->setTitle(title);
    return group;
}

QComboBox* placeList(QWidget* parent, const char* name, const QRect& geometry, const QStringList& entries) {
    auto* list = place<QComboBox>(parent, name, geometry);
    list->addItems(entries);
    return list;
}

QLabel* placeLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& text) {
    auto* label = place<QLabel>(parent, name, geometry);
    label->setText(text);
    if (geometry.isEmpty()) label->adjustSize();
    return label;
}

// A label inside a widget whose background role is Button draws its text
// with the button-text role; only the role it is told to use shows a colour
// set on it.
void colourLabelText(QLabel* label, const QColor& colour) {
    label->setForegroundRole(QPalette::WindowText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

}  // namespace norvik::tools
