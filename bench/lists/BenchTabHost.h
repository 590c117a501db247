// The main window's side of the tab lists for a benchmark: user 1, no active project, skins off,
// every hook a no-op. StatusyA/StatusyB hold the presence a benchmark wants shown (none by default).
#pragma once

#include "ui/lists/TabContents.h"

class TBenchHost : public TTabHost {
public:
    QString UserID() const override { return QStringLiteral("1"); }
    QString AktywnyProjektID() const override { return QStringLiteral("0"); }
    const QStringList &StatusyA() const override { return fIds; }
    const QStringList &StatusyB() const override { return fCodes; }
    std::optional<QColor> SkinSectionColor(const QString &) const override { return std::nullopt; }
    std::optional<QColor> SkinTextColor() const override { return std::nullopt; }
    QMenu *ListPopupMenu(TTabList) const override { return nullptr; }
    void PracujClick(qint64) override {}
    void WyslijWiadomosc2(const QString &) override {}
    void DodajEdytujProjekt(const QString &) override {}
    void DodajEdytujZadanie(const QString &) override {}
    void DodajEdytujKalendarz2(const QString &) override {}
    void DodajEdytujNotatke(const QString &) override {}
    void PowiadomienieClick(const QString &) override {}

    QStringList fIds, fCodes;
};
