/*
 * Passes the profile calls on to the IniProfile member, handing it the caller's default for each
 * read and turning the bool result of each write into TRUE or FALSE.
 */
#include "platform/win_app.h"

int CWinApp::GetProfileInt(const char* section, const char* entry, int defaultValue)
{
    return m_profile.getInt(section, entry, defaultValue);
}

std::string CWinApp::GetProfileString(const char* section, const char* entry,
                                      const std::string& defaultValue)
{
    return m_profile.getString(section, entry, defaultValue);
}

BOOL CWinApp::WriteProfileInt(const char* section, const char* entry, int value)
{
    return m_profile.writeInt(section, entry, value) ? TRUE : FALSE;
}

BOOL CWinApp::WriteProfileString(const char* section, const char* entry, const std::string& value)
{
    return m_profile.writeString(section, entry, value) ? TRUE : FALSE;
}
