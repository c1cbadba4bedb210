// The menu bar's items as top-level actions of the form's QMenuBar.
#include "platform/menus.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <cctype>

#include "platform/forms.h"
#include "platform/handler_guard.h"

std::string TMenuItem::Caption() const {
  return FAction->text().remove('&').toStdString();
}

void TMenuItem::Click() {
  if (FOnClick) HandlerGuard.Guard(FOnClick);
}

TMenuItem& TMainMenu::Add(const std::string& Caption) {
  QString text = QString::fromStdString(Caption);
  if (!text.contains('&')) {
    // Like the platform's automatic access keys: the first letter no earlier item has taken.
    for (int i = 0; i < text.size(); ++i) {
      const char letter = static_cast<char>(std::toupper(text[i].toLatin1()));
      if (std::isalnum(static_cast<unsigned char>(letter)) &&
          FTakenKeys.find(letter) == std::string::npos) {
        FTakenKeys += letter;
        text.insert(i, '&');
        break;
      }
    }
  }
  QAction* action = FOwner.Handle()->menuBar()->addAction(text);
  FItems.push_back(std::make_unique<TMenuItem>(action));
  TMenuItem* item = FItems.back().get();
  QObject::connect(action, &QAction::triggered, [item] { item->Click(); });
  return *item;
}
