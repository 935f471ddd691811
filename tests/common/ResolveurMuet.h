#pragma once
// A name server that never answers, for as long as it is installed: a
// lookup waits until the test is over, then fails. A lookup made on the
// test's own thread, the event thread, is a failure of the test, answered at
// once so that the test goes on to say what else it saw.
#include "platform/udp/UdpSocket.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ResolveurMuet {
public:
    ResolveurMuet() : etat_(std::make_shared<Etat>())
    {
        platform::udp::DefinirResolveur([e = etat_, boucle = std::this_thread::get_id()](const std::string &nom,
                                                                                          std::string &) {
            std::unique_lock<std::mutex> l(e->m);
            e->demandes.push_back(nom);
            if (std::this_thread::get_id() == boucle) {
                ADD_FAILURE() << "the event thread waits on a name server for " << nom;
                return platform::udp::erreur::HoteInconnuReessayer;
            }
            e->cv.notify_all();
            e->cv.wait(l, [&] { return e->libere; });
            return platform::udp::erreur::HoteInconnuReessayer;
        });
    }
    ~ResolveurMuet()
    {
        platform::udp::DefinirResolveur(nullptr);
        {
            std::lock_guard<std::mutex> l(etat_->m);
            etat_->libere = true;
        }
        etat_->cv.notify_all();
    }
    ResolveurMuet(const ResolveurMuet &) = delete;
    ResolveurMuet &operator=(const ResolveurMuet &) = delete;

    // The names asked so far, on any thread, in order.
    std::vector<std::string> Demandes() const
    {
        std::lock_guard<std::mutex> l(etat_->m);
        return etat_->demandes;
    }
    // Lets events run until NOM was asked, a minute at most (a hang, not a
    // measure: the lookup is made by a thread that may start late).
    bool Demande(const std::string &nom) const
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            {
                std::unique_lock<std::mutex> l(etat_->m);
                if (std::find(etat_->demandes.begin(), etat_->demandes.end(), nom) != etat_->demandes.end())
                    return true;
                if (t.elapsed() > 60000)
                    return false;
                etat_->cv.wait_for(l, std::chrono::milliseconds(10));
            }
            QCoreApplication::processEvents();
        }
    }

private:
    struct Etat {
        mutable std::mutex m;
        std::condition_variable cv;
        std::vector<std::string> demandes;
        bool libere = false;
    };
    std::shared_ptr<Etat> etat_;
};
