#pragma once
// The styling kit's widgets in one include: the kit button, the gradient pieces, the window
// helpers, and the further factories below (a ghost button, a raised card, a rule, headings,
// body text, a link, an entry field and a scrolling area). Factories return their widgets
// unplaced unless said otherwise; `pal` is a base palette or an interface palette.

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QString>
#include <optional>
#include <string>

#include "style/accessible.h"
#include "style/button.h"
#include "style/colouring.h"
#include "style/fonts.h"
#include "style/gradient.h"
#include "style/gradient_button.h"
#include "style/kit_colours.h"
#include "style/qt_bridge.h"
#include "style/window_helpers.h"

namespace quintaro {

// A kit button of kind "ghost" in `card_alt` with `text`, hovering in `select`, pressing in
// darken(select, 0.1), with a one-pixel `edge` outline. bg, fg, kind and ring of `options` are
// the ghost's own; its other fields (font, padding, width, state) are taken as given.
Button* ghost_button(QWidget* parent, const QString& text, Command command, const ThemeColours& pal,
                     ButtonOptions options = {});

struct CardOptions {
    int padding = S4;
    bool alt = false;  // inner frame in card_alt instead of card
    bool lift = true;  // a shadow line below and a highlight lip on top
};

struct Card {
    QFrame* shell = nullptr;  // the caller places it
    QFrame* inner = nullptr;  // the caller fills it (its contents margins hold the padding)
};

// A raised panel: a `shadow` shell, an `edge` outline, a `highlight` lip when lifted, and
// the inner frame.
Card card(QWidget* parent, const ThemeColours& pal, const CardOptions& options = {});

// A one-pixel `edge` line across the full width with free space above and below.
class Rule : public QWidget {
    Q_OBJECT

public:
    Rule(QWidget* parent, std::string colour, int above, int below);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string colour_;
    int above_;
};

// Adds the rule to the parent's layout at once, when the parent has one.
Rule* rule(QWidget* parent, const ThemeColours& pal, int above = S3, int below = S3);

// Labels on the parent's background, anchored left.
QLabel* heading(QWidget* parent, const QString& text, const ThemeColours& pal, const FontSpec& font = F_H3);
QLabel* body_label(QWidget* parent, const QString& text, const ThemeColours& pal, bool dim = false,
                   const FontSpec& font = F_SMALL);

// A label in `accent` that opens its address in the web browser when clicked, and turns
// CYAN_PALE under the pointer.
class LinkLabel : public QLabel, public Pressable {
    Q_OBJECT

public:
    LinkLabel(QWidget* parent, const QString& text, QString url, const ThemeColours& pal, const FontSpec& font);

    const QString& url() const { return url_; }
    QString accessible_text() const override { return text(); }
    void press() override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString url_;
    std::string accent_;
    bool pressed_ = false;
};

LinkLabel* link_label(QWidget* parent, const QString& text, const QString& url, const ThemeColours& pal,
                      const FontSpec& font = F_SMALL_BOLD);

// A flat entry field with a one-pixel ring that turns `accent_deep` while focused.
class KitEntry : public QLineEdit {
    Q_OBJECT

public:
    KitEntry(QWidget* parent, const ThemeColours& pal, const FontSpec& font, int width_chars);

    void set_ring_colours(std::string normal, std::string focused);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::string ring_;
    std::string ring_focused_;
    int width_chars_;
};

// `show`, when given, is displayed for every typed character.
KitEntry* entry(QWidget* parent, const ThemeColours& pal, const FontSpec& font = F_BODY, int width_chars = 30,
                std::optional<QChar> show = std::nullopt);

// A vertical scrolling area: the holder contains the scroll area and a 12-pixel scrollbar at
// its right; the content widget spans the area's width. The wheel scrolls one step per notch
// over the area and its content.
class ScrollHolder : public QWidget {
    Q_OBJECT

public:
    ScrollHolder(QWidget* parent, const ThemeColours& pal);

    QScrollArea* scroll_canvas() const { return canvas_; }
    QWidget* content() const { return content_; }
    // Scrolls the area also when the wheel turns over `widget` or any of its descendants,
    // even those that would take the wheel themselves.
    void bind_children(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollArea* canvas_;
    QWidget* content_;
};

struct Scrollable {
    ScrollHolder* holder = nullptr;
    QScrollArea* canvas = nullptr;
    QWidget* content = nullptr;
};

Scrollable scrollable(QWidget* parent, const ThemeColours& pal);

}  // namespace quintaro
