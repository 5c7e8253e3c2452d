#pragma once
// The widget registry: the widgets whose colours follow the theme, recorded when they are
// built, in the list that says how. Most colours reach widgets through the window's palette
// (ui/styles.h): a theme snapshot makes the cards, labels, checks, radios and fields recorded
// here give up colours of their own and take that palette's, and the surfaces show the page
// behind the cards. It sets colours on a widget only where no palette role carries them (the
// heading, card rings, the glow, the log, the header and sidebar).
//
// Usage, while building a page:
//     _track({.frame = card_inner, .label = caption});
//     _track({.entry = token_field});
// The fields of TrackArgs are in the order frame, label, check, radio, entry, text, listbox,
// notebook; designated initialisers must follow it.
//
// Lists hold QPointers and are never pruned: a widget destroyed since it was recorded reads
// as null and is skipped by for_each_live.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTabWidget>
#include <QWidget>
#include <vector>

namespace quintaro {

template <class W>
using Registered = std::vector<QPointer<W>>;

// Calls fn(W&) for every widget of `list` that still exists, in order of registration.
template <class W, class Fn>
void for_each_live(const Registered<W>& list, Fn&& fn) {
    for (const QPointer<W>& widget : list) {
        if (widget) fn(*widget);
    }
}

// One optional widget per list; each one given is appended to its list.
struct TrackArgs {
    QWidget* frame = nullptr;
    QLabel* label = nullptr;
    QCheckBox* check = nullptr;
    QRadioButton* radio = nullptr;
    QLineEdit* entry = nullptr;
    QWidget* text = nullptr;     // multi-line text box (QPlainTextEdit or QTextEdit)
    QWidget* listbox = nullptr;  // list view
    QTabWidget* notebook = nullptr;
};

struct WidgetRegistry {
    Registered<QWidget> theme_frames;  // background card
    Registered<QLabel> theme_labels;   // text text, background card
    Registered<QCheckBox> theme_checks;
    Registered<QRadioButton> theme_radios;
    Registered<QLineEdit> theme_entries;
    Registered<QWidget> theme_texts;
    Registered<QWidget> theme_listboxes;
    Registered<QTabWidget> theme_notebooks;
    Registered<QWidget> surface_frames;  // lie on the window background: root
    Registered<QLabel> surface_labels;   // page title and hint
    Registered<QWidget> sidebar_frames;
    Registered<QWidget> section_cards;  // outlined content cards
    Registered<QWidget> _header_wraps;
    Registered<QWidget> _logo_frames;
    Registered<QWidget> theme_log_bg_frames;
    QPointer<QWidget> hero_frame;         // the overview's hero band, once built
    QPointer<QLabel> theme_status_label;  // the publish page's status line, once built

    void _track(const TrackArgs& args);
};

}  // namespace quintaro
