// Loading the settings from the profile at start-up and writing them back at shut-down.
#include "app/qamo_app.h"

#include <string>

namespace
{

struct IntSetting {
    const char* section;
    const char* key;
    int CQAMOApp::*member;
    int sentinel;
    int defaultValue;
};

// In the order LoadSettings reads them.
const IntSetting kVideoTextSettings[] = {
    {"VIDEO", "FrameRate", &CQAMOApp::m_nFrameRate, 0, 66},
    {"VIDEO", "CapRate", &CQAMOApp::m_nCapRate, 0, 66000},
    {"VIDEO", "iFrame", &CQAMOApp::m_nSampleFrames, 0, 10},
    {"VIDEO", "Translate", &CQAMOApp::m_bTranslate, -1, 1},
    {"VIDEO", "GenPal", &CQAMOApp::m_bGenPal, -1, 0},
    {"VIDEO", "InitPalette", &CQAMOApp::m_bInitPalette, -1, 0},
    {"TEXT", "TextWindow", &CQAMOApp::m_bTextWindow, -1, 0},
    {"TEXT", "Docking", &CQAMOApp::m_bDocking, -1, 1},
    {"TEXT", "WindowHeight", &CQAMOApp::m_nWindowHeight, -1, 77},
};

struct CharSetting {
    const char* key;
    char CQAMOApp::*member;
    char defaultValue;
};

const CharSetting kTransferChars[] = {
    {"transferMode", &CQAMOApp::m_cTransferMode, 'S'},
    {"transferType", &CQAMOApp::m_cTransferType, 'I'},
    {"transferStru", &CQAMOApp::m_cTransferStru, 'F'},
};

const IntSetting kPortAndImage[] = {
    {"TRANSFER", "transferPort", &CQAMOApp::m_nTransferPort, 0, 21},
    {"IMAGE", "Type", &CQAMOApp::m_nImageType, -1, 0},
    {"IMAGE", "Quality", &CQAMOApp::m_nQuality, -1, 75},
};

std::string mruKey(int index)
{
    return "MRU" + std::to_string(index);
}

} // namespace

void CQAMOApp::ReadWindowRect()
{
    auto read = [this](const char* key, LONG& into, LONG defaultValue) {
        int value = GetProfileInt("WINDOW", key, -1);
        into = value == -1 ? defaultValue : value;
    };
    read("top", m_rcWindow.top, 10);
    read("left", m_rcWindow.left, 10);
    read("bottom", m_rcWindow.bottom, 400);
    read("right", m_rcWindow.right, 500);
}

void CQAMOApp::LoadSettings()
{
    auto loadInt = [this](const IntSetting& s) {
        this->*s.member = GetProfileInt(s.section, s.key, s.sentinel);
        if (this->*s.member == s.sentinel) {
            this->*s.member = s.defaultValue;
            WriteProfileInt(s.section, s.key, s.defaultValue);
        }
    };
    for (const IntSetting& s : kVideoTextSettings)
        loadInt(s);
    for (const CharSetting& s : kTransferChars) {
        this->*s.member = static_cast<char>(GetProfileInt("TRANSFER", s.key, 0) & 0xFF);
        if (this->*s.member == 0) {
            this->*s.member = s.defaultValue;
            WriteProfileInt("TRANSFER", s.key, s.defaultValue);
        }
    }
    for (const IntSetting& s : kPortAndImage)
        loadInt(s);
    for (int i = 0; i < 15; ++i)
        m_strFileMRU[i] = GetProfileString("MRU", mruKey(i).c_str(), "");
    m_bSettingsLoaded = true;
}

void CQAMOApp::SaveSettings()
{
    WriteProfileInt("WINDOW", "top", m_rcWindow.top);
    WriteProfileInt("WINDOW", "left", m_rcWindow.left);
    WriteProfileInt("WINDOW", "bottom", m_rcWindow.bottom);
    WriteProfileInt("WINDOW", "right", m_rcWindow.right);

    WriteProfileInt("VIDEO", "FrameRate", m_nFrameRate);
    WriteProfileInt("VIDEO", "CapRate", m_nCapRate);
    WriteProfileInt("VIDEO", "iFrame", m_nSampleFrames);
    WriteProfileInt("VIDEO", "Translate", m_bTranslate);
    WriteProfileInt("VIDEO", "GenPal", m_bGenPal);
    WriteProfileInt("VIDEO", "InitPalette", m_bInitPalette);

    WriteProfileInt("TEXT", "TextWindow", m_bTextWindow);
    WriteProfileInt("TEXT", "Docking", m_bDocking);
    WriteProfileInt("TEXT", "WindowHeight", m_nWindowHeight);

    WriteProfileInt("TRANSFER", "transferStru", static_cast<signed char>(m_cTransferStru));
    WriteProfileInt("TRANSFER", "transferType", static_cast<signed char>(m_cTransferType));
    WriteProfileInt("TRANSFER", "transferMode", static_cast<signed char>(m_cTransferMode));
    WriteProfileInt("TRANSFER", "transferPort", m_nTransferPort);

    WriteProfileInt("IMAGE", "Type", m_nImageType);
    WriteProfileInt("IMAGE", "Quality", m_nQuality);

    for (int i = 0; i < 15; ++i) {
        if (!m_strFileMRU[i].empty())
            WriteProfileString("MRU", mruKey(i).c_str(), m_strFileMRU[i]);
    }
}
