// Qt's standard buttons speak French once the program installs Qt's
// translation, as its own questions do.
#include "platform/ui/QtFrench.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>

namespace {

TEST(QtFrench, StandardButtonsSpeakFrench)
{
    QTranslator *translator = platform::ui::InstallQtFrench();
    ASSERT_NE(translator, nullptr) << "qtbase_fr missing (scripts/install-deps.sh)";
    // The box is built after the translator is installed, so its labels are looked up in French at
    // once.
    QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
    // text() keeps the mnemonic marker, so "&Oui" must match with its ampersand, while "Annuler"
    // has none.
    const struct {
        QDialogButtonBox::StandardButton button;
        const char *text;
    } cases[] = {{QDialogButtonBox::Yes, "&Oui"}, {QDialogButtonBox::No, "&Non"}, {QDialogButtonBox::Cancel, "Annuler"}};
    for (const auto &c : cases)
        EXPECT_EQ(box.button(c.button)->text(), QString::fromUtf8(c.text));
    // The translator is application-wide: taking it out keeps French from reaching later tests in
    // the same process.
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

} // namespace
