#pragma once
// What a screen reader reads of a control, from the interface the toolkit's accessibility bridge
// puts on the bus: its role, its name, its description, and the labels that name it.

#include <QAccessible>
#include <QStringList>
#include <QWidget>

namespace what_a_screen_reader_hears {

struct Heard {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    QStringList labelledBy;
    bool password = false;
};

inline Heard heard(QWidget* w) {
    Heard h;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (iface == nullptr) {
        return h;
    }
    h.role = iface->role();
    h.name = iface->text(QAccessible::Name);
    h.description = iface->text(QAccessible::Description);
    h.password = iface->state().passwordEdit;
    for (const auto& [other, relation] : iface->relations(QAccessible::Label)) {
        h.labelledBy << other->text(QAccessible::Name);
    }
    return h;
}

} // namespace what_a_screen_reader_hears
