// Placing the controls of a fixed-layout form: each control is created as a
// child of its parent, given its form name as object name (the tests find it
// by that name) and put at its pixel position.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace norvik::tools {

// A control of type Control at `geometry`; `name` may be null for controls
// that no handler refers to.
template <typename Control>
Control* place(QWidget* parent, const char* name, const QRect& geometry) {
    auto* control = new Control(parent);
    if (name != nullptr) control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(geometry);
    return control;
}

QPushButton* placeButton(QWidget* parent, const char* name, const QRect& geometry, const QString& text);
QLineEdit* placeEdit(QWidget* parent, const char* name, const QRect& geometry, const QString& text);
QGroupBox* placeGroup(QWidget* parent, const QRect& geometry, const QString& title);
QComboBox* placeList(QWidget* parent, const char* name, const QRect& geometry, const QStringList& entries);
// A label at `geometry`; an empty size makes it as large as its text.
QLabel* placeLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& text);

// Shows a label's text in `colour` whatever role its parents would give it:
// the label is made to draw with the window-text role, which is then set.
void colourLabelText(QLabel* label, const QColor& colour);

}  // namespace norvik::tools
