// The contacts' columns of the picker.
#include "search/ContactPicker.h"

#include "search/SearchVTS.h"
#include "search/mSzukaj.h"

// Sets a search window up to list contacts and returns the id of the one picked.
// ConfigureContactPicker clears the window's earlier description, adds the columns and only then
// has the table created; PickContact does this on a local window, runs it modally and reads the
// result from its Tag before the window goes away.
void ConfigureContactPicker(TfSzukaj &window) {
    TSearchVTS &vts = window.SearchVTS();
    vts.Clear();
    vts.setTable(QStringLiteral("zv_kontakty"));
    vts.GetFields.clear();
    const auto add = [&vts](const char *name, const char *caption, int width, bool visible, const char *type,
                            const QString &showValue = QString()) {
        vts.AddColumn(std::make_unique<TColumnVTS>(QLatin1String(name), QString::fromUtf8(caption),
                                                   QStringLiteral("left"), QLatin1String(type),
                                                   QLatin1String(type), QStringList(), QStringList(), true,
                                                   width, false, false, visible, showValue));
    };
    add("zv_kontakty.id", "ID", 40, true, "int");
    // This cell is filled from a template naming three fields, which is why pimie and pnazwisko
    // are added below as columns that are not visible.
    add("zv_kontakty.pfirma", "Firma", 280, true, "varchar", QStringLiteral(":pfirma: :pimie: :pnazwisko:"));
    add("zv_kontakty.pnip", "NIP", 130, true, "varchar");
    add("zv_kontakty.pemail", "E-mail", 130, true, "varchar");
    add("zv_kontakty.pimie", "", 130, false, "varchar");
    add("zv_kontakty.pnazwisko", "", 130, false, "varchar");
    window.CreateTable(true);
    window.CloseOnDblClick = true;
}

int PickContact(TQamDatabase &db, QWidget *parent) {
    TfSzukaj window(db, parent);
    ConfigureContactPicker(window);
    window.exec();
    return window.Tag();
}
