/*
 * Builds the sign-in card and turns registering, signing in or going offline into one started
 * signal. submit() checks the inputs, locks the controls and starts an account worker;
 * on_account_done() then reports the account, while on_account_failed() unlocks the form and shows
 * the reason. busy() asks the holder for a current worker and keeps a second request or an offline
 * start out meanwhile. After a success the controls stay locked until prepare() resets the page.
 */
#include "gui/welcome/welcome_page.h"

#include "app/i18n.h"
#include "core/coach/account_worker.h"
#include "core/coach/server_address.h"
#include "gui/look/icons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tarnwick::gui {

namespace {

QLabel* field_label(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName("welcomeFieldLabel");
    return label;
}

// Style sheet rules that select by object name are matched when a widget is polished, so a renamed
// widget keeps its old look until this runs.
void repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

WelcomePage::WelcomePage(QWidget* parent)
    : QWidget(parent), language_(QString::fromLatin1(DEFAULT_LANGUAGE)) {
    // Lets started() carry its result through a queued connection as well.
    qRegisterMetaType<WelcomeResult>();
    setObjectName("welcomePage");
    // Without this attribute a QWidget subclass does not paint the background its style sheet
    // gives it.
    setAttribute(Qt::WA_StyledBackground, true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    // Equal stretches above, below, left and right keep the fixed-width card centred at any window
    // size.
    outer->addStretch(1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* card = new QFrame(this);
    card->setObjectName("welcomeCard");
    card->setFixedWidth(CARD_WIDTH);
    row->addWidget(card);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(34, 32, 34, 30);
    layout->setSpacing(6);

    // The logo may be absent; the card then begins with the title.
    if (const auto logo = app_logo(64)) {
        auto* logo_label = new QLabel(card);
        logo_label->setPixmap(*logo);
        logo_label->setAlignment(Qt::AlignCenter);
        layout->addWidget(logo_label);
        layout->addSpacing(4);
    }
    title_ = new QLabel(card);
    title_->setObjectName("welcomeTitle");
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    layout->addWidget(title_);
    subtitle_ = new QLabel(card);
    subtitle_->setObjectName("welcomeSubtitle");
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setWordWrap(true);
    layout->addWidget(subtitle_);
    layout->addSpacing(18);

    username_label_ = field_label(card);
    layout->addWidget(username_label_);
    username_ = new QLineEdit(card);
    username_->setObjectName("welcomeUsername");
    username_label_->setBuddy(username_);
    layout->addWidget(username_);
    layout->addSpacing(6);

    password_label_ = field_label(card);
    layout->addWidget(password_label_);
    password_ = new QLineEdit(card);
    password_->setObjectName("welcomePassword");
    password_->setEchoMode(QLineEdit::Password);
    password_label_->setBuddy(password_);
    layout->addWidget(password_);
    show_password_ = new QCheckBox(card);
    layout->addWidget(show_password_);
    layout->addSpacing(6);

    language_label_ = field_label(card);
    layout->addWidget(language_label_);
    language_box_ = new QComboBox(card);
    // The entries get their texts by position in retranslate(), and their data holds the language
    // code that the results report. The order matters: prepare() and retranslate() both count on
    // index 0 for LANGUAGE_ZH and 1 for LANGUAGE_EN.
    language_box_->addItem(QString(), QString::fromLatin1(LANGUAGE_ZH));
    language_box_->addItem(QString(), QString::fromLatin1(LANGUAGE_EN));
    language_label_->setBuddy(language_box_);
    layout->addWidget(language_box_);
    layout->addSpacing(4);

    status_ = new QLabel(card);
    status_->setObjectName("welcomeSubtitle");
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    status_->hide();
    layout->addWidget(status_);
    layout->addSpacing(10);

    sign_up_ = new QPushButton(card);
    sign_up_->setObjectName("welcomePrimary");
    layout->addWidget(sign_up_);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    sign_in_ = new QPushButton(card);
    sign_in_->setObjectName("welcomeSecondary");
    offline_ = new QPushButton(card);
    offline_->setObjectName("welcomeSecondary");
    buttons->addWidget(sign_in_, 1);
    buttons->addWidget(offline_, 1);
    layout->addLayout(buttons);
    for (QPushButton* button : {sign_up_, sign_in_, offline_}) {
        button->setCursor(Qt::PointingHandCursor);
    }

    connect(show_password_, &QCheckBox::toggled, this, [this](bool shown) {
        password_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    // activated fires only when the player picks an entry, so setCurrentIndex() in prepare() does
    // not cause an extra retranslation.
    connect(language_box_, &QComboBox::activated, this, &WelcomePage::on_language_chosen);
    connect(sign_up_, &QPushButton::clicked, this,
            [this] { submit(coach::AccountAction::register_account); });
    connect(sign_in_, &QPushButton::clicked, this,
            [this] { submit(coach::AccountAction::sign_in); });
    // Return in either input signs in: an existing account is the common case.
    connect(username_, &QLineEdit::returnPressed, sign_in_, &QPushButton::click);
    connect(password_, &QLineEdit::returnPressed, sign_in_, &QPushButton::click);
    connect(offline_, &QPushButton::clicked, this, &WelcomePage::on_offline);

    // Has to come last, since it writes into the widgets created above.
    retranslate(language_);
}

WelcomePage::~WelcomePage() {
    // A request may still be running; its answer must not reach a page that is being destroyed.
    shutdown();
}

void WelcomePage::prepare(const QString& language) {
    // Comes first so that a late answer to an earlier request cannot touch the fresh form or emit
    // started.
    shutdown();
    username_->clear();
    password_->clear();
    // If the box was checked, its toggled signal also puts the password input back to hidden
    // characters.
    show_password_->setChecked(false);
    // Any code other than LANGUAGE_EN selects entry 0.
    language_box_->setCurrentIndex(language == QLatin1String(LANGUAGE_EN) ? 1 : 0);
    retranslate(language);
    set_controls_enabled(true);
    set_status(QString(), false);
}

void WelcomePage::retranslate(const QString& language) {
    language_ = language;
    title_->setText(t("welcome_title", language));
    subtitle_->setText(t("welcome_intro", language));
    username_label_->setText(t("cloud_account_username", language));
    password_label_->setText(t("cloud_account_password", language));
    show_password_->setText(t("cloud_account_show_password", language));
    language_label_->setText(t("label_language", language));
    language_box_->setItemText(0, t("lang_zh", language));
    language_box_->setItemText(1, t("lang_en", language));
    sign_up_->setText(t("cloud_account_register", language));
    sign_in_->setText(t("cloud_account_sign_in", language));
    offline_->setText(t("welcome_offline", language));

    // Read back from the texts just set, so screen readers hear the new language; done any
    // earlier, this would copy the old one.
    username_->setAccessibleName(username_label_->text());
    password_->setAccessibleName(password_label_->text());
    show_password_->setAccessibleName(show_password_->text());
    language_box_->setAccessibleName(language_label_->text());
    for (QPushButton* button : {sign_up_, sign_in_, offline_}) {
        button->setAccessibleName(button->text());
    }
}

void WelcomePage::shutdown() {
    accounts_.drop();
}

void WelcomePage::submit(coach::AccountAction action) {
    if (busy()) {
        return;
    }
    // Only the user name is trimmed, as spaces may belong to a password: " ann " is sent as "ann",
    // a name of blanks counts as empty, but a password of one blank passes.
    const QString username = username_->text().trimmed();
    const QString password = password_->text();
    if (username.isEmpty()) {
        set_status(t("cloud_account_username_empty", language_), true);
        return;
    }
    if (password.isEmpty()) {
        set_status(t("cloud_account_password_empty", language_), true);
        return;
    }
    set_status(t("cloud_account_working", language_), false);
    // Locks the inputs and buttons for the length of the request; on_account_failed() or prepare()
    // undoes it.
    set_controls_enabled(false);

    auto* worker =
        new coach::AccountWorker(action, coach::server_address(), language_, username, password);
    // Connected before the start, so that even a quick answer is heard.
    connect(worker, &coach::AccountWorker::done, this, &WelcomePage::on_account_done);
    connect(worker, &coach::AccountWorker::failed, this, &WelcomePage::on_account_failed);
    accounts_.start(worker);
}

void WelcomePage::on_account_done(const coach::AccountResult& result) {
    // The name comes from the service's answer rather than the input, so the profile and the
    // account both carry the service's form of it. A missing key gives an empty name.
    const QString username = result.account.value(QStringLiteral("username")).toString();
    WelcomeResult choice;
    // The list has been locked since submit(), so this is still the language chosen when the
    // request began.
    choice.language = language_box_->currentData().toString();
    choice.username = username;
    choice.mode = QString::fromLatin1(MODE_CLOUD);
    choice.account = Account{username, result.token};
    emit started(choice);
}

void WelcomePage::on_account_failed(const Failure& failure) {
    // The typed name and password stay in place, so the player can correct them and try again.
    set_controls_enabled(true);
    set_status(failure.message(language_), true);
}

void WelcomePage::on_offline() {
    if (busy()) {
        return;
    }
    WelcomeResult choice;
    choice.language = language_box_->currentData().toString();
    // Anything typed into the form is ignored offline: the name is fixed and account stays absent.
    choice.username = QStringLiteral("player");
    choice.mode = QString::fromLatin1(MODE_LOCAL);
    emit started(choice);
}

void WelcomePage::on_language_chosen(int index) {
    // Also stores the code in language_, which later status and failure messages are written in.
    retranslate(language_box_->itemData(index).toString());
    // A status shown before stays in the language it was written in until the next one.
}

void WelcomePage::set_controls_enabled(bool enabled) {
    // The element type is spelled out because the pointers have different classes, from which no
    // common list type could be deduced.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             username_, password_, show_password_, language_box_, sign_up_, sign_in_, offline_}) {
        widget->setEnabled(enabled);
    }
}

void WelcomePage::set_status(const QString& text, bool error) {
    // The object name selects the style rule: errors get their own, while progress texts share the
    // subtitle's. It must change before repolish(), which applies the rule; an empty text hides
    // the label.
    status_->setObjectName(error ? "welcomeStatus" : "welcomeSubtitle");
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
    repolish(status_);
}

} // namespace tarnwick::gui
