#include "ui/help_topics.h"

// Resources of a static library are registered only when asked for by name; the macro must be
// used outside any namespace.
static void loadHelpResources()
{
    static const bool loaded = [] {
        Q_INIT_RESOURCE(qamo);
        return true;
    }();
    (void)loaded;
}

QString HelpPagePath()
{
    loadHelpResources();
    return QStringLiteral(":/res/help/qamo.html");
}

QUrl HelpTopicUrl(unsigned topic)
{
    loadHelpResources();
    QUrl url(QStringLiteral("qrc:/res/help/qamo.html"));
    url.setFragment(QStringLiteral("topic%1").arg(topic));
    return url;
}
