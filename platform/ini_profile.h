// A private INI profile: integer and string keys in sections, read with a default for missing
// keys, written to disk at once and atomically (temporary file, then rename), so that a crash or
// a full disk never leaves a half-written profile and no line already in the file is lost.
#pragma once

#include <optional>
#include <string>
#include <vector>

class IniProfile
{
  public:
    IniProfile() = default;
    explicit IniProfile(std::string path);

    void setPath(std::string path);
    const std::string& path() const { return path_; }
    // A read-only profile takes writes in memory only and never touches the file.
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool isReadOnly() const { return readOnly_; }

    // Missing key: the default. Otherwise the decimal value of the text (0 when it is no number).
    int getInt(const std::string& section, const std::string& key, int defaultValue);
    // Missing key: the default. Values longer than 4095 characters are cut there.
    std::string getString(const std::string& section, const std::string& key,
                          const std::string& defaultValue);

    // Empty when no one but the user (or root) can have written the file as it was read, or
    // when there was none; otherwise why not (see WhyNotOwnPrivateFile). What could make the
    // program run something or trust a server is taken only from a file without a reason here.
    const std::string& whyNotOwnPrivate();

    // Both return false, and say so once on standard error, when the file cannot be written.
    // A symbolic link is written through only when it and the file it names are the user's.
    bool writeInt(const std::string& section, const std::string& key, int value);
    bool writeString(const std::string& section, const std::string& key, const std::string& value);

  private:
    struct Line {
        std::string text;    // the line as it stands in the file, without its line end
        std::string section; // the section it belongs to (for key lines)
        std::string key;     // empty for section headers, comments and blank lines
    };

    void load();
    std::optional<std::string> find(const std::string& section, const std::string& key);
    bool store();
    void complain(const std::string& what);

    std::string path_;
    bool loaded_ = false;
    bool readFailed_ = false; // the file exists but could not be read: never overwrite it
    bool complained_ = false;
    bool readOnly_ = false;
    std::string whyNotOwnPrivate_;
    std::vector<Line> lines_;
};

// Where the profile lives: the --profile option, else $QAMO_PROFILE, else
// $XDG_CONFIG_HOME (default ~/.config) / <baseName>.INI.
std::string ResolveProfilePath(const std::string& optionValue, const std::string& baseName);
