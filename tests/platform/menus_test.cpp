// The menu bar's items: their access keys and their clicks, on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <string>
#include <vector>

#include "platform/forms.h"
#include "platform/menus.h"

namespace {

void ShowAndWait(TForm& Form) {
  Form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.Handle()));
}

TEST(MainMenuTest, ItemsWithoutAnAccessKeyGetTheFirstLetterNotYetTaken) {
  TForm form;
  TMainMenu menu(form);
  for (int i = 0; i < 4; ++i) menu.Add("N");
  menu.Add("Game");
  std::vector<std::string> texts;
  for (QAction* action : form.Handle()->menuBar()->actions()) {
    texts.push_back(action->text().toStdString());
  }
  EXPECT_EQ(texts, std::vector<std::string>({"&N", "N", "N", "N", "&Game"}));
  EXPECT_EQ(menu.Items()[1]->Caption(), "N");
}

TEST(MainMenuTest, TheAccessKeyChoosesTheItemAndAnItemWithoutHandlerDoesNothing) {
  TForm form;
  TMainMenu menu(form);
  int clicks = 0;
  menu.Add("N").SetOnClick([&] { ++clicks; });
  menu.Add("N");
  form.SetClientHeight(100);
  form.SetClientWidth(100);
  ShowAndWait(form);
  form.Handle()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.Handle()));
  QTest::keyClick(form.Handle(), Qt::Key_N, Qt::AltModifier);
  EXPECT_EQ(clicks, 1);
  menu.Items()[1]->Action()->trigger();
  EXPECT_EQ(clicks, 1);
}

}  // namespace
