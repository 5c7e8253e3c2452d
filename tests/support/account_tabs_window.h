#pragma once
// The window as the accounts-tab tests use it: the services they name pointed at one fake on
// 127.0.0.1, the browser and the error dialog recorded instead of opened, and the finders that
// reach a tab's widgets the way a user sees them (by caption, text and accessible name).
//
// Usage:
//   class TestFooTabs : public QObject, protected quintaro::testing::AccountTabsWindow { ...
//   void TestFooTabs::init() { open_window({&Endpoints::foo}); }
//   void TestFooTabs::cleanup() { close_window(); }
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTabWidget>
#include <QtTest>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/scrub.h"
#include "tests/support/fake_service.h"
#include "ui/account_tab.h"
#include "ui/accounts_page.h"
#include "ui/app.h"
#include "ui/hover_button.h"
#include "ui/work_pages.h"

namespace quintaro::testing {

struct Dialog {
    QString title;
    QString text;
};

class AccountTabsWindow {
protected:
    void open_window(std::initializer_list<std::string Endpoints::*> apis) {
        fake_ = std::make_unique<FakeService>();
        root_ = std::make_unique<QWidget>();
        root_->resize(1280, 900);
        app_ = new ZeduZorivuApp(root_.get());
        for (std::string Endpoints::*field : apis) app_->endpoints.*field = fake_->url();
        opened_.clear();
        dialogs_.clear();
        app_->open_url = [this](const QUrl& url) { opened_.push_back(url); };
        app_->show_error = [this](const QString& title, const QString& text) { dialogs_.push_back({title, text}); };
    }

    void close_window() {
        root_.reset();
        app_ = nullptr;
        fake_.reset();
        forget_all_secrets();
    }

    QTabWidget* notebook() const { return app_->accounts_page()->notebook(); }
    AccountTab* tab(const QString& title) const { return app_->accounts_page()->tab(title); }

    QLineEdit* entry(const QString& tab_title, const QString& caption) const {
        for (QLineEdit* field : tab(tab_title)->findChildren<QLineEdit*>()) {
            if (field->accessibleName() == caption) return field;
        }
        return nullptr;
    }

    // Captions, buttons and status lines, by the text they show.
    QLabel* label(const QString& tab_title, const QString& text) const {
        for (QLabel* l : tab(tab_title)->findChildren<QLabel*>()) {
            if (l->text() == text) return l;
        }
        return nullptr;
    }

    HoverButton* button(const QString& tab_title, const QString& text) const {
        return qobject_cast<HoverButton*>(label(tab_title, text));
    }

    // The tab's one drop-down list, and its entries in order.
    QComboBox* chooser(const QString& tab_title) const {
        const QList<QComboBox*> lists = tab(tab_title)->findChildren<QComboBox*>();
        return lists.size() == 1 ? lists.front() : nullptr;
    }
    QStringList choices(const QString& tab_title) const {
        QStringList items;
        for (int i = 0; i < chooser(tab_title)->count(); ++i) items << chooser(tab_title)->itemText(i);
        return items;
    }

    QString log_text() const {
        return app_->activity_page()->log_text ? app_->activity_page()->log_text->toPlainText() : QString();
    }

    void type(const QString& tab_title, const QString& caption, const QString& text) const {
        QLineEdit* field = entry(tab_title, caption);
        QVERIFY2(field != nullptr, qPrintable(caption));
        field->setText(text);
    }

    // Pressing `button_text` refuses the tab's input: one error dialog says `message`, and no
    // check starts (nothing reaches the fake).
    void expect_refused(const QString& tab_title, const QString& button_text, const QString& message) {
        button(tab_title, button_text)->press();
        QCOMPARE(dialogs_.size(), std::size_t{1});
        QCOMPARE(dialogs_[0].title, QString("Quintaro"));
        QCOMPARE(dialogs_[0].text, message);
        QCOMPARE(fake_->requests().size(), std::size_t{0});
    }

    void show_tab(const QString& title) {
        app_->show_page("accounts");
        notebook()->setCurrentWidget(tab(title));
        root_->show();
        QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
    }

    std::unique_ptr<FakeService> fake_;
    std::unique_ptr<QWidget> root_;
    ZeduZorivuApp* app_ = nullptr;
    std::vector<QUrl> opened_;
    std::vector<Dialog> dialogs_;

private:
};

}  // namespace quintaro::testing
