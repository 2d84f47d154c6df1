// The help page shipped in the program's resources, and where each help topic begins on it.
#pragma once

#include <QString>
#include <QUrl>

// The page at the topic's anchor (topic 100: the contents); a topic the page does not name
// opens the page at its top. Makes sure the program's resources are loaded.
QUrl HelpTopicUrl(unsigned topic);

// The page's resource path, for reading it directly.
QString HelpPagePath();
