// The framework's application base: the profile functions over the program's private INI file,
// the parsed command line and the main window pointer.
#pragma once

#include "platform/command_line.h"
#include "platform/ini_profile.h"
#include "platform/types.h"

#include <string>

class QWidget;

class CWinApp
{
  public:
    virtual ~CWinApp() = default;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }

    // Chooses the profile file (see ResolveProfilePath); the first read or write opens it.
    void SetProfilePath(const std::string& path) { m_profile.setPath(path); }
    const std::string& GetProfilePath() const { return m_profile.path(); }
    // For programs that read the settings and must leave the file as it is.
    void SetProfileReadOnly(bool readOnly) { m_profile.setReadOnly(readOnly); }
    bool IsProfileReadOnly() const { return m_profile.isReadOnly(); }
    // Empty when the profile, as it was read, can have been written by no one but the user;
    // otherwise why not (see IniProfile::whyNotOwnPrivate).
    const std::string& GetProfileDistrust() { return m_profile.whyNotOwnPrivate(); }

    int GetProfileInt(const char* section, const char* entry, int defaultValue);
    std::string GetProfileString(const char* section, const char* entry,
                                 const std::string& defaultValue = std::string());
    BOOL WriteProfileInt(const char* section, const char* entry, int value);
    BOOL WriteProfileString(const char* section, const char* entry, const std::string& value);

    // The command line the program was started with, argv[0] first.
    std::vector<std::string> m_args;
    QWidget* m_pMainWnd = nullptr;

  private:
    IniProfile m_profile;
};
