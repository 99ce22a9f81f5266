#include "app/LoginSequence.h"

#include "app/QtSingleApplication.h"
#include "app/VersionData.h"
#include "widgets/QFramelessDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

int RunLoginSequence(QtSingleApplication& app)
{
    const CVersionData& version = CVersionData::Loaded();

    QFramelessDialog window;
    window.setWindowTitle(QStringLiteral("ZKBDCManager"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* title = new QWidget(&window);
    title->setObjectName(QStringLiteral("widget_title"));
    title->setFixedHeight(36);
    auto* titleLayout = new QHBoxLayout(title);
    titleLayout->setContentsMargins(8, 0, 0, 0);
    titleLayout->setSpacing(6);
    auto* logo = new QLabel(title);
    logo->setObjectName(QStringLiteral("label_logo"));
    logo->setPixmap(QPixmap(QStringLiteral(":/Resources/logo.png")));
    auto* titleText = new QLabel(version.AppTitle(), title);
    titleText->setObjectName(QStringLiteral("label_title"));
    auto* maxButton = new QPushButton(title);
    maxButton->setObjectName(QStringLiteral("menuButton_Max"));
    maxButton->setFixedSize(36, 30);
    auto* closeButton = new QPushButton(title);
    closeButton->setObjectName(QStringLiteral("menuButton_Close"));
    closeButton->setFixedSize(36, 30);
    titleLayout->addWidget(logo);
    titleLayout->addWidget(titleText);
    titleLayout->addStretch();
    titleLayout->addWidget(maxButton, 0, Qt::AlignTop);
    titleLayout->addWidget(closeButton, 0, Qt::AlignTop);
    layout->addWidget(title);

    auto* body = new QWidget(&window);
    body->setObjectName(QStringLiteral("widget_main"));
    auto* bodyLayout = new QVBoxLayout(body);
    auto* bigLogo = new QLabel(body);
    bigLogo->setPixmap(QPixmap(QStringLiteral(":/Resources/logo_big.png")));
    bigLogo->setAlignment(Qt::AlignCenter);
    auto* product = new QLabel(version.AppTitle(), body);
    product->setAlignment(Qt::AlignCenter);
    auto* versionText = new QLabel(QStringLiteral("软件版本：%1").arg(version.Version()), body);
    versionText->setAlignment(Qt::AlignCenter);
    bodyLayout->addStretch();
    bodyLayout->addWidget(bigLogo);
    bodyLayout->addWidget(product);
    bodyLayout->addWidget(versionText);
    bodyLayout->addStretch();
    layout->addWidget(body, 1);

    window.Init(title, closeButton, maxButton, nullptr, true, false, true);
    window.resize(800, 500);

    QObject::connect(&app, &QtSingleApplication::messageReceived, &window,
                     [&app]() { app.activateWindow(); });
    window.show();
    app.setActivationWindow(&window, false);
    return app.exec();
}
