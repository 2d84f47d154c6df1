// The help page: shipped in the resources, opened at topic 100, and naming every option of the
// two programs, so that it cannot fall behind their usage texts unnoticed.
#include "broadcast/broadcast_options.h"
#include "platform/command_line.h"
#include "ui/help_topics.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace
{

QString helpPage()
{
    QFile file(HelpPagePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QStringList optionsOf(const char* usage)
{
    QStringList options;
    QRegularExpression option("(--[a-z][a-z-]*)");
    for (auto it = option.globalMatch(QString::fromUtf8(usage)); it.hasNext();)
        options << it.next().captured(1);
    options.removeDuplicates();
    return options;
}

} // namespace

TEST(HelpPage, OpensAtTopic100InABrowser)
{
    ASSERT_FALSE(helpPage().isEmpty()) << "the page is in the program's resources";
    EXPECT_EQ(HelpTopicUrl(100).fragment(), "topic100");
    EXPECT_TRUE(helpPage().contains("<a name=\"topic100\">"));

    QTextBrowser browser;
    browser.resize(600, 400);
    browser.setSource(HelpTopicUrl(100));
    EXPECT_EQ(browser.documentTitle(), "Qamo Help");
    EXPECT_TRUE(browser.toPlainText().contains("Starting and stopping a transfer"));
}

// What a new user looks for: how the transfer keeps going after a failure, and what the test
// pattern shows.
TEST(HelpPage, TellsOfKeepingGoingAndOfTheTestPatternsClock)
{
    QTextBrowser browser;
    browser.setSource(HelpTopicUrl(100));
    const QString page = browser.toPlainText();
    EXPECT_TRUE(page.contains("Keep going after a failure")) << "the setting is described";
    EXPECT_TRUE(page.contains("counts down to the next attempt"));
    EXPECT_TRUE(page.contains("clock in its bottom right corner"));
    EXPECT_FALSE(page.contains("moving pattern"));
}

TEST(HelpPage, NamesEveryOptionOfBothPrograms)
{
    const QString page = helpPage();
    const QStringList broadcast = optionsOf(kBroadcastUsage);
    ASSERT_GE(broadcast.size(), 15);
    for (const QString& option : broadcast)
        EXPECT_TRUE(page.contains("<code>" + option)) << "qamo-broadcast " << option.toStdString();
    for (const QString& option : optionsOf(kCommandLineUsage))
        EXPECT_TRUE(page.contains(option)) << "qamo " << option.toStdString();
}
