// The Palette page of Transfer Parameters: the frames sampled for a new palette, the start-up
// palette choice, and saving or loading the capture window's palette as a file.
#pragma once

#include "dialogs/data_exchange.h"
#include "dialogs/property_page.h"
#include "platform/types.h"

#include <functional>
#include <string>

struct Settings;
class QCheckBox;
class QLineEdit;
class QPushButton;

inline constexpr UINT IDD_VIDEO_PALETTE = 138;

class CVideoPalette : public CPropertyPage
{
  public:
    // Asks for a palette file to save to (bSave) or to load; the full path, or empty on Cancel.
    using FileChooser = std::function<std::string(QWidget* owner, bool bSave)>;

    // Edits `settings`: the frames sampled, the palette made for every frame, the palette at
    // start-up.
    explicit CVideoPalette(Settings& settings, QWidget* parent = nullptr);
    ~CVideoPalette() override;

    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    BOOL OnKillActive() { return UpdateData(TRUE); }
    void OnSavePalette();
    void OnLoadPalette();
    void OnOK();
    BOOL OnApply();

    // Replaces the file dialogs (tests); returns the previous chooser. The default is
    // QFileDialog's.
    static FileChooser SetFileChooser(FileChooser chooser);

    QLineEdit* sampleFramesEdit() const { return m_pSampleFrames; }
    QCheckBox* autoUpdateBox() const { return m_pAutoUpdate; }
    QCheckBox* initOnStartupBox() const { return m_pInitOnStartup; }
    QPushButton* saveButton() const { return m_pSave; }
    QPushButton* loadButton() const { return m_pLoad; }

  private:
    Settings& m_settings;

  public:
    UINT m_nFrames;
    BOOL m_bAutoUpdate;
    BOOL m_bInitOnStartup;
    std::string m_strPaletteFile;

  private:
    void DoDataExchange(CDataExchange& dx);
    // The driver can give palettes; otherwise the "ERROR" box and false.
    bool DriverSuppliesPalettes();

    QLineEdit* m_pSampleFrames;
    QCheckBox* m_pAutoUpdate;
    QCheckBox* m_pInitOnStartup;
    QPushButton* m_pSave;
    QPushButton* m_pLoad;
};
