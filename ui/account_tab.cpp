#include "ui/account_tab.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QProxyStyle>
#include <cstdint>
#include <map>
#include <string>

#include "engine/scrub.h"
#include "style/colouring.h"
#include "style/fonts.h"
#include "ui/flat_style.h"
#include "ui/pack.h"
#include "ui/themes.h"

namespace quintaro {

namespace {

constexpr int LABEL_GAP_RIGHT = 8;
constexpr int STATUS_GAP_LEFT = 10;
constexpr int ENTRY_MIN_CHARS = 20;

// Draws password entries with a chosen mask character; everything else is the base style's.
class MaskStyle : public QProxyStyle {
public:
    MaskStyle(QStyle* base, QChar mask) : QProxyStyle(base), mask_(mask) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return mask_.unicode();
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

private:
    QChar mask_;
};

// A fresh copy of the application's style to wrap (a proxy takes ownership of its base).
QStyle* new_base_style() {
    if (FlatStyle::current() != nullptr) return new FlatStyle;
    return nullptr;  // QProxyStyle then wraps the platform's default style
}

// The tab's single column; rows and notes are stacked at its top.
QVBoxLayout* tab_column(QWidget* tab) {
    if (auto* column = qobject_cast<QVBoxLayout*>(tab->layout())) return column;
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    return column;
}

}  // namespace

QStyle* mask_style(QChar mask) {
    static std::map<char16_t, QPointer<QStyle>> styles;
    QPointer<QStyle>& style = styles[mask.unicode()];
    if (!style) {
        style = new MaskStyle(new_base_style(), mask);
        style->setParent(qApp);
    }
    return style;
}

AccountTab::AccountTab(TabHost& host, QString title) : host_(host), title_(std::move(title)) {
    fill_background(this, ui::CARD);
    tab_column(this);
}

QWidget* AccountTab::row(int pady) {
    auto* made = new QWidget(this);
    fill_background(made, ui::CARD);
    auto* line = new QHBoxLayout(made);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    add(made, pady, pady);
    return made;
}

void AccountTab::add(QWidget* widget, int above, int below) {
    QVBoxLayout* column = tab_column(this);
    // Before the closing stretch, which keeps the tab's contents at its top.
    auto* wrap = new QVBoxLayout;
    wrap->setContentsMargins(0, above, 0, below);
    wrap->setSpacing(0);
    wrap->addWidget(widget);
    column->insertLayout(column->count() - 1, wrap);
}

QLabel* AccountTab::caption(QWidget* row, const QString& text, int width) {
    auto* label = new QLabel(row);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(to_qfont(ui::F_SMALL));
    set_text_colour(label, ui::TEXT_MAIN);
    fill_background(label, ui::CARD);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFixedWidth(QFontMetrics(label->font()).horizontalAdvance(QLatin1Char('0')) * width);
    pack_left(row, label, PadX{0, LABEL_GAP_RIGHT});
    return label;
}

QLineEdit* AccountTab::entry(QWidget* row, QString& field) {
    QLineEdit* made = plain_entry(row);
    made->setText(field);
    QString* bound = &field;
    connect(made, &QLineEdit::textChanged, this, [bound](const QString& text) { *bound = text; });
    entry_fields_.emplace_back(made, [bound] { return *bound; });
    return made;
}

QLineEdit* AccountTab::entry(QWidget* row, std::string& field) {
    QLineEdit* made = plain_entry(row);
    made->setText(to_qstring(field));
    std::string* bound = &field;
    connect(made, &QLineEdit::textChanged, this, [bound](const QString& text) { *bound = to_std(text); });
    entry_fields_.emplace_back(made, [bound] { return to_qstring(*bound); });
    return made;
}

void AccountTab::show_fields() {
    for (const auto& [made, field] : entry_fields_) {
        if (!made) continue;
        const QString text = field();
        if (made->text() != text) made->setText(text);
    }
}

QLineEdit* AccountTab::plain_entry(QWidget* row) {
    auto* made = new QLineEdit(row);
    made->setFont(to_qfont(ui::F_SMALL));
    // A crowded row narrows its entries only down to this width.
    made->setMinimumWidth(QFontMetrics(made->font()).horizontalAdvance(QLatin1Char('0')) * ENTRY_MIN_CHARS);
    QPalette pal = made->palette();
    pal.setColor(QPalette::Base, to_qcolor(ui::ENTRY_BG));
    pal.setColor(QPalette::Text, to_qcolor(ui::TEXT_MAIN));
    pal.setColor(QPalette::Mid, to_qcolor(ui::CARD_EDGE));  // ring without focus
    pal.setColor(QPalette::Dark, to_qcolor(ui::BLUE));      // ring with focus
    made->setPalette(pal);

    // The caption placed just before the entry names it for assistive technology.
    if (auto* line = qobject_cast<QBoxLayout*>(row->layout())) {
        for (int i = line->count() - 1; i >= 0; --i) {
            if (auto* label = qobject_cast<QLabel*>(line->itemAt(i)->widget())) {
                label->setBuddy(made);
                made->setAccessibleName(label->text());
                break;
            }
        }
        line->addWidget(made, 1);
    } else {
        pack_left(row, made);
    }
    host_.widget_registry()._track({.entry = made});
    return made;
}

QLineEdit* AccountTab::key_entry(QWidget* row, QString& field) {
    QLineEdit* made = entry(row, field);
    remember_typed_secret(made);
    return made;
}

QLineEdit* AccountTab::secret_entry(QWidget* row, QString& field) { return masked(entry(row, field)); }

QLineEdit* AccountTab::key_entry(QWidget* row, std::string& field) {
    QLineEdit* made = entry(row, field);
    remember_typed_secret(made);
    return made;
}

QLineEdit* AccountTab::secret_entry(QWidget* row, std::string& field) { return masked(entry(row, field)); }

QLineEdit* AccountTab::masked(QLineEdit* made) {
    made->setStyle(mask_style(QChar(0x2022)));
    made->setEchoMode(QLineEdit::Password);
    remember_typed_secret(made);
    return made;
}

void AccountTab::remember_typed_secret(QLineEdit* made) {
    // Whatever the user types here is hidden wherever it shows up: in the log, a status line,
    // a dialog or the error stream, also in forms no scrubbing pattern knows.
    const std::string key = "entry@" + std::to_string(reinterpret_cast<std::uintptr_t>(made));
    const auto remember = [key](const QString& text) { remember_secret(key, to_std(text)); };
    remember(made->text());
    connect(made, &QLineEdit::textChanged, this, remember);
    connect(made, &QObject::destroyed, this, [key] { remember_secret(key, ""); });
}

StatusLine* AccountTab::status(QWidget* row, QString& field) {
    auto* line = new StatusLine(row, field);
    line->setFont(to_qfont(ui::F_SMALL));
    set_text_colour(line, ui::LINK_BLUE);
    fill_background(line, ui::CARD);
    pack_left(row, line, PadX{STATUS_GAP_LEFT, 0});
    status_lines_.emplace_back(&field, line);
    return line;
}

void AccountTab::set_status(QString& field, const QString& text) {
    field = text;
    for (const auto& [bound, line] : status_lines_) {
        if (bound == &field && line) line->set_status(text);
    }
}

QLabel* AccountTab::note(const QString& text, int above, int below) {
    auto* made = new QLabel(this);
    made->setTextFormat(Qt::PlainText);
    made->setText(text);
    made->setFont(to_qfont(ui::F_TINY));
    set_text_colour(made, ui::TEXT_MUTED);
    fill_background(made, ui::CARD);
    made->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    add(made, above, below);
    return made;
}

QComboBox* AccountTab::chooser(QString& field, const QString& name, int above, int below) {
    QComboBox* list = make_list(this, name);
    keep_earlier_choice(list, field);
    bind(list, field);
    add(list, above, below);
    return list;
}

QComboBox* AccountTab::chooser(std::string& field, const QString& name, int above, int below) {
    QComboBox* list = make_list(this, name);
    keep_earlier_choice(list, to_qstring(field));
    bind(list, field);
    add(list, above, below);
    return list;
}

QComboBox* AccountTab::row_chooser(QWidget* row, QString& field, const QString& name, const QStringList& items,
                                   int chars) {
    QComboBox* list = row_list(row, name, items, chars);
    list->setCurrentText(field);  // before binding: filling the list must not change the field
    bind(list, field);
    return list;
}

QComboBox* AccountTab::row_chooser(QWidget* row, std::string& field, const QString& name, const QStringList& items,
                                   int chars) {
    QComboBox* list = row_list(row, name, items, chars);
    list->setCurrentText(to_qstring(field));  // before binding: filling the list must not change the field
    bind(list, field);
    return list;
}

QComboBox* AccountTab::row_list(QWidget* row, const QString& name, const QStringList& items, int chars) {
    QComboBox* list = make_list(row, name);
    list->setMinimumContentsLength(chars);
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    list->addItems(items);
    pack_left(row, list);
    return list;
}

void AccountTab::bind(QComboBox* list, QString& field) {
    QString* bound = &field;
    connect(list, &QComboBox::currentTextChanged, this, [bound](const QString& text) { *bound = text; });
}

void AccountTab::bind(QComboBox* list, std::string& field) {
    std::string* bound = &field;
    connect(list, &QComboBox::currentTextChanged, this, [bound](const QString& text) { *bound = to_std(text); });
}

QComboBox* AccountTab::make_list(QWidget* parent, const QString& name) {
    auto* list = new QComboBox(parent);
    list->setEditable(false);
    list->setFont(to_qfont(ui::F_SMALL));
    list->setAccessibleName(name);
    QPalette pal = list->palette();
    pal.setColor(QPalette::Base, to_qcolor(ui::ENTRY_BG));
    pal.setColor(QPalette::Button, to_qcolor(ui::ENTRY_BG));
    pal.setColor(QPalette::Text, to_qcolor(ui::TEXT_MAIN));
    pal.setColor(QPalette::ButtonText, to_qcolor(ui::TEXT_MAIN));
    pal.setColor(QPalette::Mid, to_qcolor(ui::CARD_EDGE));
    pal.setColor(QPalette::Dark, to_qcolor(ui::BLUE));
    list->setPalette(pal);
    return list;
}

void AccountTab::finish_row(QWidget* row, QWidget* widest) {
    auto* line = qobject_cast<QBoxLayout*>(row->layout());
    if (line == nullptr) return;
    if (widest != nullptr) line->setStretchFactor(widest, 1);
    else line->addStretch(1);
}

void AccountTab::narrow(QLineEdit* field, int chars) {
    const QFontMetrics metrics(field->font());
    // The entry's own hint is 17 "x" wide plus its frame: keep the frame, change the text room.
    const int frame = field->sizeHint().width() - metrics.horizontalAdvance(QString(17, QLatin1Char('x')));
    field->setFixedWidth(metrics.horizontalAdvance(QString(chars, QLatin1Char('0'))) + frame);
    if (auto* line = qobject_cast<QBoxLayout*>(field->parentWidget()->layout())) line->setStretchFactor(field, 0);
}

void AccountTab::show_found(QComboBox* list, const QStringList& names, QString& field, const QString& counted,
                            const QString& none, const QString& done) {
    if (names.isEmpty()) {
        set_status(field, none);
        return;
    }
    if (list) {
        set_choices(list, names);
        choose_earlier_choice(list);
    }
    set_status(field, QString::number(names.size()) + QLatin1Char(' ') + counted + QStringLiteral(" found"));
    host_.tab_log(done);
}

void AccountTab::keep_earlier_choice(QComboBox* list, const QString& choice) {
    if (!choice.isEmpty()) earlier_choices_.emplace_back(list, choice);
}

void AccountTab::choose_earlier_choice(QComboBox* list) {
    for (auto it = earlier_choices_.begin(); it != earlier_choices_.end(); ++it) {
        if (it->first != list) continue;
        // Once: a later discovery chooses its first entry, as ever.
        const int index = list->findText(it->second);
        earlier_choices_.erase(it);
        if (index >= 0) list->setCurrentIndex(index);
        return;
    }
}

void AccountTab::set_choices(QComboBox* list, const QStringList& items) {
    list->clear();
    list->addItems(items);
    if (!items.isEmpty()) list->setCurrentIndex(0);
}

}  // namespace quintaro
