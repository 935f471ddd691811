// The virtual display takes only the clients that hold its cookie: another
// user of the computer, who can reach its socket, cannot open a window or
// type into one.
#include "tests/display/EcranVirtuel.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <memory>
#include <string>

namespace {

struct Fermeture {
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};

TEST(EcranVirtuel, TakesOnlyAClientThatHoldsItsCookie)
{
    if (!XvfbInstalle())
        GTEST_SKIP() << "Xvfb missing (scripts/install-deps.sh)";
    ASSERT_FALSE(EcranVirtuel().empty()) << "Xvfb is installed but did not start";
    char nom[] = "MIT-MAGIC-COOKIE-1";
    char autre[16] = {'n', 'o', 't', ' ', 't', 'h', 'e', ' ', 'c', 'o', 'o', 'k', 'i', 'e', '!', '!'};
    xcb_auth_info_t aucun{0, nullptr, 0, nullptr};
    xcb_auth_info_t mauvais{int(sizeof nom) - 1, nom, int(sizeof autre), autre};
    const struct {
        const char *client;
        xcb_auth_info_t *cookie; // nullptr: what XAUTHORITY gives
        bool pris;
    } cases[] = {
        {"no cookie", &aucun, false},
        {"a cookie of its own", &mauvais, false},
        {"the display's cookie, through XAUTHORITY", nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.client);
        const std::unique_ptr<xcb_connection_t, Fermeture> connexion(
            xcb_connect_to_display_with_auth_info(EcranVirtuel().c_str(), c.cookie, nullptr));
        EXPECT_EQ(xcb_connection_has_error(connexion.get()) == 0, c.pris);
    }
}

} // namespace
