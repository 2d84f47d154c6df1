/*
 * Hooks the document template into gtest's start-up and hands tests the main frame.
 */
#include "tests/app/app_test_support.h"

#include "ui/qamo_app.h"
#include "ui/doc_template.h"
#include "ui/main_frame.h"

#include <gtest/gtest.h>

namespace
{

class ProgramWindows : public ::testing::Environment
{
  public:
    void SetUp() override { theApp.AddDocTemplate(QamoDocTemplate()); }
};

// Its initialiser registers the environment before RUN_ALL_TESTS; gtest then owns and deletes it.
[[maybe_unused]] ::testing::Environment* const kProgramWindows =
    ::testing::AddGlobalTestEnvironment(new ProgramWindows);

} // namespace

CMainFrame* MainFrame()
{
    // Unchecked downcast; null stays null.
    return static_cast<CMainFrame*>(theApp.GetMainFrame());
}
