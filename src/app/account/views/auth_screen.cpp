/*
 * Builds the sign-in page: a card of fields and buttons over a painted backdrop, with a menu for
 * the interface language. Typed text goes to the controller, whose signals make refresh() copy a
 * new view into the widgets, so what is shown or enabled is decided there. The backdrop first
 * paints plain colour and glows, and its first paint starts a worker that decodes and blurs the
 * photo. That same paint triggers the screen-view report. A language choice is written to the
 * shared container, and listeners on it refresh the texts.
 */
#include "account/views/auth_screen.h"

#include "core/app_assets.h"
#include "core/background_job.h"
#include "core/task.h"
#include "l10n/locale_provider.h"
#include "config/app_providers.h"
#include "account/auth_providers.h"
#include "ui/router.h"
#include "operations/analytics_sink.h"
#include "account/auth_screen_controller.h"
#include "core/transient_message_host.h"
#include "ui/app_icons.h"
#include "ui/components/app_brand_icon.h"
#include "ui/kestrum_theme.h"
#include "ui/circular_progress_indicator.h"
#include "account/views/password_field.h"
#include "account/views/password_reset_dialog.h"
#include "core/while_alive.h"

#include <QActionGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace corvanta {

namespace {

// The glows of the backdrop.
const QColor kVioletGlow{0x8B, 0x5C, 0xF6};
const QColor kGreenGlow{0x32, 0xD5, 0x83};

// The photo is prepared at a quarter of its size: the same look for a blur this strong, at a
// fraction of the decoding, blurring and memory.
constexpr int kPhotoScaleDown = 4;

// One pass of a box blur along rows (or columns) with edges held; three passes come close
// to a Gaussian.
void boxBlurPass(QImage& image, int radius, bool alongRows)
{
    // Expects four bytes per pixel, which preparedPhoto() ensures by converting first.
    // Premultiplied channels can be averaged on their own: no colour sum exceeds the alpha sum, so
    // the result is still a valid premultiplied pixel.
    const int width = image.width();
    const int height = image.height();
    const int length = alongRows ? width : height;
    const int lines = alongRows ? height : width;
    const int window = 2 * radius + 1;
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    // Holds the line as it was before blurring: results are written in place, and the window still
    // has to read the old values.
    std::vector<QRgb> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> QRgb& {
            const int x = alongRows ? i : l;
            const int y = alongRows ? l : i;
            return reinterpret_cast<QRgb*>(bits + y * stride)[x];
        };
        for (int i = 0; i < length; ++i)
            line[std::size_t(i)] = at(i);
        // Positions past either end return the end pixel, so the borders do not darken. Needs a
        // length of at least 1.
        auto clamped = [&](int i) { return line[std::size_t(std::clamp(i, 0, length - 1))]; };
        int sum[4] = {0, 0, 0, 0};
        // Sums the window of pixel 0. With radius 3 the first pixel counts four times, for -3 to
        // 0, and the next three once each.
        for (int i = -radius; i <= radius; ++i) {
            const QRgb p = clamped(i);
            sum[0] += qAlpha(p), sum[1] += qRed(p), sum[2] += qGreen(p), sum[3] += qBlue(p);
        }
        for (int i = 0; i < length; ++i) {
            at(i) = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
            // Slides the window one step instead of summing it anew, so the cost per pixel does
            // not grow with the radius. With radius 3, moving from pixel 10 to 11 adds pixel 14
            // and drops pixel 7.
            const QRgb in = clamped(i + radius + 1);
            const QRgb out = clamped(i - radius);
            sum[0] += qAlpha(in) - qAlpha(out);
            sum[1] += qRed(in) - qRed(out);
            sum[2] += qGreen(in) - qGreen(out);
            sum[3] += qBlue(in) - qBlue(out);
        }
    }
}

// Decodes the photo at a reduced size and blurs it; null when it cannot be read. Worker-safe:
// QImage only.
QImage preparedPhoto(const QString& path, double blurRadius)
{
    QImageReader reader(path);
    // Asked for before decoding, because the scaled size must be set before read(). With an
    // invalid size no scaling is set and the photo is decoded in full. A side of 1 divided by 4
    // rounds to 0, which expandedTo() raises back to 1.
    const QSize full = reader.size();
    if (full.isValid())
        reader.setScaledSize((full / kPhotoScaleDown).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return image;
    image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A blur radius of 22 gives 22 / 4 / 2 = 2.75, rounded to 3, so each pass averages 7 pixels.
    // The lower bound of 1 keeps a very small radius from turning the blur off.
    const int radius = std::max(1, int(std::lround(blurRadius / kPhotoScaleDown / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(image, radius, true);
        boxBlurPass(image, radius, false);
    }
    return image;
}

// The part of `image` that covers `target` when scaled to fill it, centred.
QRectF coverSource(const QSize& image, const QSizeF& target)
{
    // An empty target could make the scale 0, and the divisions below would then divide by it.
    if (target.isEmpty())
        return QRectF(QPointF(0, 0), image);
    // The larger ratio fills both sides, and the overflow is cut equally at both ends. A 400 x 200
    // image on an 800 x 800 target gets scale 4, so the 200 x 200 part starting at (100, 0) is
    // shown.
    const double scale = std::max(target.width() / image.width(), target.height() / image.height());
    const QSizeF shown(target.width() / scale, target.height() / scale);
    return QRectF(QPointF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2), shown);
}

// A glow's opacity by distance from its centre, as a share of its radius.
double glowOpacity(double distance)
{
    if (distance >= 1)
        return 0;
    // Two straight slopes that meet at 0.12: from 0.34 in the centre to 0.12 at 0.55 of the
    // radius, then down to 0 at the edge. At 0.275 the result is 0.34 - 0.11 = 0.23.
    if (distance <= 0.55)
        return 0.34 + (0.12 - 0.34) * distance / 0.55;
    return 0.12 * (1 - distance) / 0.45;
}

} // namespace

// The glow is computed here, once per size: QPainter rasterises a large radial gradient on a
// pool of threads it first has to start, which held the first frame. Drawn untransformed, the
// premultiplied image is a plain blend.
AuthBackground::Glow AuthBackground::makeGlow(
    const QSize& page, const QPointF& centre, double radius, const QColor& colour)
{
    // Only the part of the glow's square that lies on the page is stored. paintEvent() puts the
    // centres outside the page, so that is a corner piece. A glow that misses the page gives a
    // null image, which paintEvent() skips.
    const QRect bounds = QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius).toAlignedRect() &
        QRect(QPoint(), page);
    if (bounds.isEmpty())
        return {};
    // Shades by squared distance: no root per pixel.
    constexpr int kSteps = 2048;
    // Entry i holds the shade at a distance of sqrt(i / 2048) radii. Entry 512 is at half the
    // radius: opacity 0.34 - 0.2 = 0.14, alpha 36.
    std::array<QRgb, kSteps + 1> shades;
    for (int i = 0; i <= kSteps; ++i) {
        const int alpha = qRound(glowOpacity(std::sqrt(double(i) / kSteps)) * 255);
        // The channels are multiplied by alpha here because the image format is premultiplied; at
        // full strength they would blend too bright.
        shades[i] = qRgba(colour.red() * alpha / 255, colour.green() * alpha / 255, colour.blue() * alpha / 255, alpha);
    }
    // Turns a squared distance in pixels into a table index: one radius away lands on the last
    // entry.
    const double scale = kSteps / (radius * radius);
    QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < bounds.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The added half measures from the middle of the pixel rather than its corner.
        const double dy = bounds.top() + y + 0.5 - centre.y();
        for (int x = 0; x < bounds.width(); ++x) {
            const double dx = bounds.left() + x + 0.5 - centre.x();
            // The corners of the square lie beyond the radius, where the index can reach about
            // twice kSteps. It is capped at the last entry, which is fully transparent.
            line[x] = shades[std::min(kSteps, int((dx * dx + dy * dy) * scale))];
        }
    }
    return {bounds.topLeft(), std::move(image)};
}

namespace {

QString authScreenStyleSheet()
{
    // The selectors match object names given in the AuthScreen constructor, so a name changed
    // there must change here too. The card's alpha of 236 out of 255 lets a little of the backdrop
    // through.
    const QColor fill = KestrumColors::card;
    return QStringLiteral("QScrollArea#AuthScroll { background: transparent; }"
                          "QFrame#AuthCard { background: rgba(%1, %2, %3, 236); border: 1px solid %4;"
                          " border-radius: 18px; }"
                          "QLabel#EmailLabel, QLabel#PasswordLabel, QLabel#DisplayNameLabel"
                          " { font-size: 13px; font-weight: 500; }"
                          "QLabel#BrandName { font-size: 17px; font-weight: 700; }"
                          "QLabel#AuthTitle { font-size: 26px; font-weight: 700; }"
                          "QPushButton#PrimaryButton { font-size: 15px; }"
                          "QLabel#AdminNote { font-size: 12px; }")
        .arg(fill.red())
        .arg(fill.green())
        .arg(fill.blue())
        .arg(KestrumColors::border.name());
}

QLabel* fieldLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setProperty("role", "secondary");
    return label;
}

QPushButton* linkButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty("variant", "text");
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

AuthBackground::AuthBackground(QWidget* parent, const QString& imagePath) : QWidget(parent), imagePath_(imagePath)
{
    // The default path begins with ":/", a Qt resource, so registration comes before anything
    // tries to read it.
    ensureAppAssetsRegistered();
    setObjectName(QStringLiteral("AuthBackground"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Every pixel is painted here: what lies beneath (the window's and the page area's
    // backgrounds) is not painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

Task<void> AuthBackground::preparePhoto()
{
    // Copied for the worker, which must not reach into the widget: that may be destroyed while the
    // photo is being blurred.
    const QString path = imagePath_;
    auto prepare = whileAlive(this, runInBackground([path] { return preparedPhoto(path, kBlurRadius); }));
    auto prepared = co_await prepare;
    // The widget may be gone after the wait, so this check comes before any member is touched.
    if (prepared.ownerGone())
        co_return;
    // Decoration only: without the photo the gradient and the glows stand alone.
    photo_ = prepared.failed() ? QImage() : std::move(*prepared);
    // Photo and state are set before photoReady() goes out, so its receivers see the final values.
    // The signal is sent after a failure too, with a null photo.
    photoState_ = PhotoState::settled;
    if (!photo_.isNull())
        update();
    emit photoReady();
}

void AuthBackground::paintEvent(QPaintEvent*)
{
    // The state changes before the timer is set, so paints that arrive before the work begins do
    // not start it again. Nothing sets it back to notStarted, so the photo is prepared at most
    // once per widget.
    if (photoState_ == PhotoState::notStarted) {
        photoState_ = PhotoState::preparing;
        // After this frame: the page shows at once, the photo follows.
        QPointer<AuthBackground> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                runDetached(self->preparePhoto());
        });
    }
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF page = rect();
    // This fill keeps the promise of WA_OpaquePaintEvent: the photo may be absent and the glows
    // are translucent, so without it stale pixels could show.
    p.fillRect(page, KestrumColors::background);
    // The shade is the background colour itself: over the plain fill it changes nothing.
    if (!photo_.isNull()) {
        p.drawImage(page, photo_, coverSource(photo_.size(), page.size()));
        // Lets 28 percent of the photo through at the top and 10 percent at the bottom.
        QLinearGradient shade(page.topLeft(), page.bottomLeft());
        QColor top = KestrumColors::background;
        top.setAlphaF(0.72);
        QColor bottom = KestrumColors::background;
        bottom.setAlphaF(0.9);
        shade.setColorAt(0, top);
        shade.setColorAt(1, bottom);
        p.fillRect(page, shade);
    }

    // glowsSize_ starts out invalid, so the first paint builds the glows; later paints reuse them
    // until the size changes.
    if (glowsSize_ != size()) {
        glowsSize_ = size();
        // On a 1000 x 800 page the radius is 800 * 0.62 = 496; with a shorter side of 400, 248 is
        // raised to 320. Each centre lies 0.22 radii beyond its corner on both axes, so the corner
        // is about 0.31 radii away and gets an opacity near 0.22.
        const double radius = std::max(320.0, std::min(page.width(), page.height()) * 0.62);
        glows_ = {makeGlow(size(), QPointF(-radius * 0.22, -radius * 0.22), radius, kVioletGlow),
            makeGlow(size(), QPointF(page.width() + radius * 0.22, page.height() + radius * 0.22), radius, kGreenGlow)};
    }
    // Unscaled: without smoothing the image is blended directly, not through the texture path.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const Glow& glow : glows_)
        if (!glow.image.isNull())
            p.drawImage(glow.at, glow.image);
}

LanguageMenuButton::LanguageMenuButton(ProviderContainer& ref, QWidget* parent) : QToolButton(parent), ref_(ref)
{
    setObjectName(QStringLiteral("LanguageMenu"));
    setCursor(Qt::PointingHandCursor);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    setIcon(appIcon(AppIcon::globe, KestrumColors::textSecondary, false, 16));
    setIconSize(QSize(16, 16));
    using namespace KestrumColors;
    // The radius stays below half the height, or the style draws square corners.
    setFixedHeight(32);
    setStyleSheet(
        QStringLiteral("QToolButton#LanguageMenu { border: 1px solid %1; border-radius: 15px; padding: 2px 12px;"
                       " color: %2; background: rgba(20, 22, 30, 150); font-size: 13px; }"
                       "QToolButton#LanguageMenu:hover { background: %3; }"
                       "QToolButton#LanguageMenu::menu-indicator { image: none; width: 0; }")
            .arg(border.name(), textSecondary.name(), card.name()));

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("LanguageMenuList"));
    menu->setStyleSheet(QStringLiteral("QMenu::item { padding: 14px 28px 14px 12px; min-width: 150px; }"));
    auto* group = new QActionGroup(menu);
    // This policy allows no entry to be checked, which refresh() needs when the system language is
    // followed; a strictly exclusive group would refuse to uncheck its checked entry.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    auto entry = [&](const QString& text, std::optional<QLocale> locale) {
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        group->addAction(action);
        // triggered fires for a user's choice but not for setChecked(), so marking an entry in
        // refresh() does not set the locale again. Choosing the entry already marked unchecks it
        // in this kind of group; the refresh() here restores the mark.
        connect(action, &QAction::triggered, this, [this, locale] {
            runGuarded([&] { ref_.set(localeOverrideProvider, locale); });
            refresh();
        });
        return action;
    };
    // An empty override means following the system. This entry gets its text in refresh() because
    // it is translated, while the two language names stay fixed.
    system_ = entry(QString(), std::nullopt);
    english_ = entry(QString::fromUtf16(kEnglishLanguageName), QLocale(QLocale::English));
    chinese_ = entry(QString::fromUtf16(kSimplifiedChineseLanguageName), QLocale(QLocale::Chinese));
    setMenu(menu);
    refresh();
}

void LanguageMenuButton::refresh()
{
    const auto override = ref_.read(localeOverrideProvider);
    const AppLocalizations& l10n = *ref_.read(appLocalizationsProvider);
    setText(languageMenuLabel(override, l10n));
    setToolTip(l10n.languageMenuTooltip());
    system_->setText(l10n.languageSystem());
    // Compares the language alone, so an English override of any region marks the English entry.
    // Without an override both flags are false.
    const bool english = override && override->language() == QLocale::English;
    const bool chinese = override && override->language() == QLocale::Chinese;
    // Only a chosen language is marked; following the system marks nothing.
    system_->setChecked(false);
    english_->setChecked(english);
    chinese_->setChecked(chinese);
}

AuthScreen::AuthScreen(ProviderContainer& ref, bool startInSignUp, QWidget* parent) : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("AuthScreen"));
    // The callbacks below keep this pointer, so the container must outlive the controller.
    ProviderContainer* container = &ref;
    // One sheet for the whole screen, set before its widgets exist: each widget is styled once
    // as it is polished (a sheet per widget had each parsed and its subtree restyled).
    setStyleSheet(authScreenStyleSheet());

    AuthScreenController::Deps deps;
    deps.auth = ref.read(authControllerProvider);
    deps.preferences = std::make_shared<AuthFormPreferences>(ref.read(preferencesStoreProvider));
    deps.analytics = ref.read(analyticsSinkProvider);
    // Looked up on each call, so the controller gets the current catalogue after a language
    // switch.
    deps.l10n = [container]() -> const AppLocalizations& { return *container->read(appLocalizationsProvider); };
    deps.showMessage = [container](const QString& text) { showTransientMessage(*container, text); };
    deps.showFailure = [container](const QString& text) { showFailureMessage(*container, text); };
    deps.showNotice = [container](const QString& text) {
        // Stays for 12 seconds and can be closed by hand; without a message host the notice is
        // dropped.
        TransientMessage message;
        message.text = text;
        message.durationMs = 12000;
        message.showCloseIcon = true;
        if (auto host = container->read(messageHostProvider))
            host->show(message);
    };
    deps.navigate = [container](const QString& location) {
        runGuarded([&] { container->read(routerProvider)->go(location); });
    };
    deps.authStateChanges = authStateChanges(ref);
    controller_ = new AuthScreenController(std::move(deps), startInSignUp, this);

    // Kept out of the layout: resizeEvent() and showEvent() stretch it over the page and lower it
    // beneath the scroll area.
    background_ = new AuthBackground(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("AuthScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport would otherwise fill itself and hide the backdrop.
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);

    auto* content = new QWidget();
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* centring = new QVBoxLayout(content);
    centring->setContentsMargins(20, 28, 20, 28);
    centring->addStretch(1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);

    card_ = new QFrame(content);
    card_->setObjectName(QStringLiteral("AuthCard"));
    card_->setMaximumWidth(kCardMaxWidth);
    card_->setMinimumWidth(280);
    card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // The factor of 100 against 1 gives the card nearly the whole row until it reaches its maximum
    // width. In a row of 760 it stops at 440, and the stretches take 160 each.
    row->addWidget(card_, 100);
    row->addStretch(1);
    centring->addLayout(row);
    centring->addStretch(1);
    // The content was made without a parent; the scroll area takes ownership here.
    scroll_->setWidget(content);

    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(0);

    // 1. Brand row.
    auto* brand = new QHBoxLayout();
    brand->setSpacing(10);
    brand->addWidget(new AppBrandIcon(36, 8, card_));
    brandName_ = new QLabel(QStringLiteral("Corvanta"), card_);
    brandName_->setObjectName(QStringLiteral("BrandName"));
    brand->addWidget(brandName_);
    brand->addStretch(1);
    language_ = new LanguageMenuButton(ref, card_);
    brand->addWidget(language_);
    column->addLayout(brand);
    column->addSpacing(24);

    // 2-3. Title and subtitle.
    title_ = new QLabel(card_);
    title_->setObjectName(QStringLiteral("AuthTitle"));
    title_->setWordWrap(true);
    column->addWidget(title_);
    column->addSpacing(6);
    subtitle_ = new QLabel(card_);
    subtitle_->setObjectName(QStringLiteral("AuthSubtitle"));
    subtitle_->setProperty("role", "secondary");
    subtitle_->setWordWrap(true);
    column->addWidget(subtitle_);
    column->addSpacing(22);

    // 4-6. Fields.
    emailLabel_ = fieldLabel(card_, "EmailLabel");
    column->addWidget(emailLabel_);
    column->addSpacing(6);
    email_ = new QLineEdit(card_);
    email_->setObjectName(QStringLiteral("EmailField"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(email_);
    column->addSpacing(14);

    passwordLabel_ = fieldLabel(card_, "PasswordLabel");
    column->addWidget(passwordLabel_);
    column->addSpacing(6);
    password_ = new PasswordField(card_);
    password_->setObjectName(QStringLiteral("PasswordField"));
    column->addWidget(password_);

    // Label, field and the gap of 14 above them share one block, so refresh() can hide them
    // together without leaving a hole in the column.
    auto* nameBlock = new QWidget(card_);
    nameBlock->setObjectName(QStringLiteral("DisplayNameBlock"));
    auto* nameColumn = new QVBoxLayout(nameBlock);
    nameColumn->setContentsMargins(0, 14, 0, 0);
    nameColumn->setSpacing(6);
    displayNameLabel_ = fieldLabel(nameBlock, "DisplayNameLabel");
    nameColumn->addWidget(displayNameLabel_);
    displayName_ = new QLineEdit(nameBlock);
    displayName_->setObjectName(QStringLiteral("DisplayNameField"));
    nameColumn->addWidget(displayName_);
    column->addWidget(nameBlock);
    column->addSpacing(22);

    // 7. Primary button, with a progress indicator in place of its label while busy.
    primary_ = new QPushButton(card_);
    primary_->setObjectName(QStringLiteral("PrimaryButton"));
    primary_->setProperty("variant", "filled");
    primary_->setCursor(Qt::PointingHandCursor);
    primary_->setMinimumHeight(44);
    auto* primaryLayout = new QHBoxLayout(primary_);
    primaryLayout->setContentsMargins(0, 0, 0, 0);
    primaryProgress_ = new CircularProgressIndicator(18, 2.2, KestrumColors::textPrimary, primary_);
    primaryLayout->addWidget(primaryProgress_, 0, Qt::AlignCenter);
    primaryProgress_->hide();
    column->addWidget(primary_);
    column->addSpacing(10);

    // 8. Mode link.
    modeLink_ = linkButton(card_, "ModeLink");
    column->addWidget(modeLink_, 0, Qt::AlignHCenter);

    // 9-10. Sign-in mode only: the admin note and the reset link.
    auto* signInExtras = new QWidget(card_);
    signInExtras->setObjectName(QStringLiteral("SignInExtras"));
    auto* extrasColumn = new QVBoxLayout(signInExtras);
    extrasColumn->setContentsMargins(0, 10, 0, 0);
    extrasColumn->setSpacing(6);
    adminNote_ = new QLabel(signInExtras);
    adminNote_->setObjectName(QStringLiteral("AdminNote"));
    adminNote_->setProperty("role", "muted");
    adminNote_->setWordWrap(true);
    adminNote_->setAlignment(Qt::AlignHCenter);
    extrasColumn->addWidget(adminNote_);
    forgot_ = linkButton(signInExtras, "ForgotPasswordLink");
    extrasColumn->addWidget(forgot_, 0, Qt::AlignHCenter);
    column->addWidget(signInExtras);

    // Typing goes to the controller; only the e-mail and display name are remembered.
    connect(email_, &QLineEdit::textChanged, controller_, &AuthScreenController::setEmail);
    connect(password_, &QLineEdit::textChanged, controller_, &AuthScreenController::setPassword);
    connect(displayName_, &QLineEdit::textChanged, controller_, &AuthScreenController::setDisplayName);
    connect(password_, &PasswordField::toggleRequested, controller_, &AuthScreenController::toggleObscurePassword);
    // Return in any of the three fields takes the same path as a click on the button, including
    // the check in submit().
    for (QLineEdit* field : {email_, static_cast<QLineEdit*>(password_), displayName_})
        connect(field, &QLineEdit::returnPressed, this, &AuthScreen::submit);
    connect(primary_, &QPushButton::clicked, this, &AuthScreen::submit);
    connect(modeLink_, &QPushButton::clicked, controller_, &AuthScreenController::toggleMode);
    connect(forgot_, &QPushButton::clicked, this, &AuthScreen::openPasswordResetDialog);
    connect(controller_, &AuthScreenController::changed, this, &AuthScreen::refresh);
    connect(controller_, &AuthScreenController::fieldsReplaced, this, &AuthScreen::syncFields);

    QPointer<AuthScreen> self(this);
    // Both: a listener of the override runs before the catalogue derived from it is rebuilt,
    // and choosing "System" may keep the catalogue while the pill's label changes.
    localeSub_ = ref.listen(
        localeOverrideProvider,
        [self](const std::optional<std::optional<QLocale>>&, const std::optional<QLocale>&) {
            if (self)
                self->refresh();
        },
        false);
    catalogueSub_ = ref.listen(
        appLocalizationsProvider,
        [self](const std::optional<const AppLocalizations*>&, const AppLocalizations*) {
            if (self)
                self->refresh();
        },
        false);

    // Comes after the connections, so a signal sent while restoring already reaches syncFields()
    // and refresh(). The refresh() that follows gives the labels and buttons their first texts.
    controller_->restoreRememberedForm();
    refresh();
}

AuthScreen::~AuthScreen()
{
    // The subscriptions end before the fields and the controller go.
    localeSub_.close();
    catalogueSub_.close();
}

void AuthScreen::refresh()
{
    const AuthScreenView v = controller_->view();
    title_->setText(v.title);
    subtitle_->setText(v.subtitle);
    emailLabel_->setText(v.emailLabel);
    passwordLabel_->setText(v.passwordLabel);
    password_->setObscured(controller_->obscurePassword(), v.passwordToggleTooltip);
    displayNameLabel_->setText(v.displayNameLabel);
    displayName_->parentWidget()->setVisible(v.showDisplayName);
    // While the indicator is shown the button has no text, so the accessible name keeps the label
    // for screen readers.
    primary_->setText(v.primaryShowsProgress ? QString() : v.primaryLabel);
    primary_->setAccessibleName(v.primaryLabel);
    // Qt moves the focus away from a widget that is disabled while holding it, so enabling goes
    // through focusKeeper_ rather than straight to setEnabled().
    focusKeeper_.setEnabled(primary_, v.primaryEnabled);
    primaryProgress_->setVisible(v.primaryShowsProgress);
    modeLink_->setText(v.modeLinkLabel);
    focusKeeper_.setEnabled(modeLink_, v.modeLinkEnabled);
    adminNote_->setText(v.adminNote);
    // The surrounding block is shown when either of its parts is, and each part is then set on its
    // own.
    adminNote_->parentWidget()->setVisible(v.showAdminNote || v.showForgotPassword);
    adminNote_->setVisible(v.showAdminNote);
    forgot_->setText(v.forgotPasswordLabel);
    forgot_->setVisible(v.showForgotPassword);
    focusKeeper_.setEnabled(forgot_, v.forgotPasswordEnabled);
    language_->refresh();
    // Null when no dialog is open, as the QPointer clears itself once the dialog is deleted.
    if (resetDialog_)
        resetDialog_->refresh();
}

void AuthScreen::syncFields()
{
    // setText() moves the cursor to the end and drops the undo history, so a field that already
    // matches is left alone. The password is not copied back.
    if (email_->text() != controller_->email())
        email_->setText(controller_->email());
    if (displayName_->text() != controller_->displayName())
        displayName_->setText(controller_->displayName());
}

void AuthScreen::submit()
{
    // Return in a field arrives here even while the button is disabled, so the button's state is
    // checked again to stop a second submission.
    if (!primary_->isEnabled())
        return;
    runDetached(controller_->submitPrimary());
}

void AuthScreen::openPasswordResetDialog()
{
    if (resetDialog_)
        return;
    // Runs before the dialog is built, since the dialog works on the same controller.
    controller_->prepareResetDialog();
    auto* dialog = new PasswordResetDialog(controller_, this);
    // Deletion on close clears resetDialog_, which lets the next call open a new dialog. open()
    // returns at once, so nothing here waits for the result.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    resetDialog_ = dialog;
    dialog->open();
}

void AuthScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    background_->setGeometry(rect());
    background_->lower();
}

void AuthScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    background_->setGeometry(rect());
    background_->lower();
    // Showing the screen again after hiding it must not count a second view.
    if (tracked_)
        return;
    tracked_ = true;
    // The screen view counts once the screen has been drawn: watch for its first paint.
    background_->installEventFilter(this);
}

bool AuthScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == background_ && event->type() == QEvent::Paint) {
        // Removed at the first paint, so later frames are not counted.
        background_->removeEventFilter(this);
        // Queued: the paint pass and the flush of the frame finish first.
        QPointer<AuthScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            runGuarded([&] {
                if (auto sink = self->ref_.read(analyticsSinkProvider))
                    sink->trackScreenView(QStringLiteral("/auth"), Json::object());
            });
        });
    }
    // The base class returns false, so the paint event still reaches the backdrop; returning true
    // would leave that frame undrawn.
    return QWidget::eventFilter(watched, event);
}

} // namespace corvanta
