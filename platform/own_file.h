// Files beside the program that someone else may write: a profile, the capture settings. What in
// them could make the program run something or trust a server is taken only from a file no one
// but the user can have written; a file is written through a symbolic link only when the link
// and the file it names are the user's. Root counts as the user: it may write every file anyway.
#pragma once

#include <string>

// Empty when `path`, each symbolic link that leads to it and the folders holding them belong to
// the user (the effective uid) or to root, and neither group nor others may write them.
// Otherwise what is wrong, as the end of a sentence: "group or others may write its folder
// /srv/cams (mode 0777)". Only the final name's links are followed; a folder on the way is taken
// as the system resolves it.
std::string WhyNotOwnPrivateFile(const std::string& path);

// Where a file that replaces `path` as a whole goes: `path` itself, or the file its symbolic links
// lead to when every link is the user's, and so is that file if it exists. False with `why` when
// a link or the file it names belongs to someone else; nothing may then be written there.
bool FollowOwnLinks(const std::string& path, std::string& target, std::string& why);
