// The application's style: the toolkit's own, except that the menu bar's overflow arrow is
// loaded only when it is first drawn. Every menu bar builds that arrow when it is made, and
// loading it reads the image plugins; most windows never show it.
#pragma once

#include <QProxyStyle>

class DeferredArrowStyle : public QProxyStyle {
 public:
  // Wraps Base, or the style the toolkit would choose when Base is null; takes Base over.
  explicit DeferredArrowStyle(QStyle* Base = nullptr);

  // The base style's icon, except the horizontal overflow arrow: an icon that asks the base
  // style for it at its first use and from then on draws exactly what that one draws.
  QIcon standardIcon(StandardPixmap Icon, const QStyleOption* Option = nullptr,
                     const QWidget* Widget = nullptr) const override;
};
