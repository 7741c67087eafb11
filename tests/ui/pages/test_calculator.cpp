// The Calculator page as a real widget over a real database.
#include "app/ui/pages/setup/calculator_view.h"
#include "support/temp_db.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>

#include <gtest/gtest.h>

namespace calculator_tests {

using namespace cw;
using ui::CalculatorView;

namespace {

// Sets the calculator page's inputs as an operator would and reads back the text of its cards and
// summary. The fixture gives each test a temporary database, plus helpers that turn cards and
// combo entries into string lists. Strength divided by water gives mg/mL, the amount divided by
// that gives the volume, and the volume times the syringe's units per mL gives the units to draw.
// Products must be stored before the view is built, since a later refresh leaves the presets
// alone.
class CalculatorTest : public ::testing::Test {
protected:
    test::TempDb db;
    // Must stay declared after db, because members are initialised in declaration order.
    db::Connection& conn = db.conn();

    void product(const QString& code, const QString& name, int tier, std::optional<double> strength,
                 bool active = true) {
        conn.exec("INSERT INTO product (code, name, tier, strength_mg, active) VALUES (?, ?, ?, ?, ?)",
                  {code, name, tier, strength, active ? 1 : 0});
        conn.commit();
    }

    // The tests rely on the order in which findChildren meets the cards: concentration, volume,
    // units, draws.
    static QStringList cards(const CalculatorView& view) {
        QStringList out;
        for (const auto* card : view.findChildren<QFrame*>(QStringLiteral("StatCard")))
            out << card->findChild<QLabel*>(QStringLiteral("StatCardValue"))->text();
        return out;
    }
    static QStringList items(const QComboBox* combo) {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
        return out;
    }
};

}  // namespace

TEST_F(CalculatorTest, ShowsTheFiguresOfEachSyringeAndAmountUnit) {
    CalculatorView view(conn);
    EXPECT_EQ(items(view.syringe()), (QStringList{"U-100", "U-50", "U-40"}));
    EXPECT_EQ(items(view.amount_unit()), (QStringList{"mg", "mcg"}));
    // The initial inputs: 60 mg, 3.0 mL and 10 mg on U-100.
    EXPECT_EQ(cards(view), (QStringList{"20 mg/mL", "0.50 mL", "50 u", "6"}));
    EXPECT_EQ(view.summary()->text(),
              QString("Reconstitute the 60 mg vial with <b>3 mL</b> BAC water \u2192 <b>20 mg/mL</b>.<br>"
                      "For 10 mg, draw <b>50 units</b> (<b>0.50 mL</b>) on a U-100 syringe.<br>"
                      "The vial yields <b>6 draws</b> (0.2 mg per unit, 300 units total)."));

    struct Case {
        int syringe;
        int unit;
        double amount;
        QStringList cards;
        QString last_line;
    };
    // At 20 mg/mL, 10 mg is 0.50 mL: 20 units at 40 per mL, 25 at 50 per mL. In the third case 250
    // mcg is 0.0125 mL or 1.25 units, shown rounded, while the draws come from the exact amount:
    // 60 / 0.25 = 240. A zero amount gives 0 draws.
    const Case cases[] = {
        {2, 0, 10, {"20 mg/mL", "0.50 mL", "20 u", "6"}, "<b>6 draws</b> (0.5 mg per unit, 120 units total)."},
        {1, 0, 10, {"20 mg/mL", "0.50 mL", "25 u", "6"}, "<b>6 draws</b> (0.4 mg per unit, 150 units total)."},
        {0, 1, 250, {"20 mg/mL", "0.01 mL", "1 u", "240"}, "<b>240 draws</b> (0.2 mg per unit, 300 units total)."},
        {0, 0, 0, {"20 mg/mL", "0.00 mL", "0 u", "0"}, "<b>0 draws</b> (0.2 mg per unit, 300 units total)."},
    };
    for (const Case& c : cases) {
        view.syringe()->setCurrentIndex(c.syringe);
        view.amount_unit()->setCurrentIndex(c.unit);
        view.amount()->setValue(c.amount);
        EXPECT_EQ(cards(view), c.cards) << c.amount;
        EXPECT_TRUE(view.summary()->text().endsWith(c.last_line)) << view.summary()->text().toStdString();
    }
    view.amount_unit()->setCurrentIndex(1);
    view.amount()->setValue(250);
    EXPECT_TRUE(view.summary()->text().contains("For 250 mcg, draw <b>1 units</b> (<b>0.01 mL</b>)"));

    view.strength()->setValue(10);
    EXPECT_EQ(cards(view).front(), QString("3.33333 mg/mL"));
}

TEST_F(CalculatorTest, WithoutStrengthOrWaterEveryCardShowsADashAndThePrompt) {
    CalculatorView view(conn);
    // The order sets the expected values: water returns to 3 beside the initial 60 mg, giving 20
    // mg/mL; strength then ends at 3, not 60, giving 3 / 3 = 1 mg/mL.
    for (QDoubleSpinBox* emptied : {view.water(), view.strength()}) {
        emptied->setValue(0);
        EXPECT_EQ(cards(view), QStringList(4, QString("\u2014")));
        EXPECT_EQ(view.summary()->text(), QString("Enter a vial strength and BAC water volume to see results."));
        emptied->setValue(3);
        EXPECT_EQ(cards(view).front(), emptied == view.water() ? QString("20 mg/mL") : QString("1 mg/mL"));
    }
}

TEST_F(CalculatorTest, PresetsListActiveProductsByTierAndSetTheStrengthOnce) {
    // TZ10 is stored before NS, both tier 2, so the order expected below cannot be that of
    // insertion.
    product("TZ10", "Tirzep", 2, 10);
    product("BP5", "Bpc", 1, 5);
    product("NS", "No strength", 2, std::nullopt);
    product("OLD", "Retired", 1, 20, false);
    CalculatorView view(conn);
    EXPECT_EQ(items(view.preset()), (QStringList{"Custom", "BP5 \u2014 Bpc", "NS \u2014 No strength",
                                                 "TZ10 \u2014 Tirzep"}));
    view.preset()->setCurrentIndex(3);
    EXPECT_EQ(view.strength()->value(), 10);
    EXPECT_EQ(cards(view).front(), QString("3.33333 mg/mL"));
    view.preset()->setCurrentIndex(2);  // no strength: nothing changes
    EXPECT_EQ(view.strength()->value(), 10);
    view.preset()->setCurrentIndex(0);  // Custom
    EXPECT_EQ(view.strength()->value(), 10);

    product("ZZ", "Added later", 3, 8);
    view.refresh();  // recomputes; the presets stay as built
    // Custom and the three active products stored earlier; a rebuilt list would count 5.
    EXPECT_EQ(view.preset()->count(), 4);
}

}  // namespace calculator_tests
