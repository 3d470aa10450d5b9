#pragma once

#include "service/service.h"
#include "state/action_gate.h"
#include "tray/alerts.h"
#include "tray/login_toggle.h"
#include "view/intent.h"
#include "view/tray_state.h"

#include <QObject>

#include <optional>

class LoginItem;
class Notifier;
class QSettings;
class TrayView;

/// The tray's controller: the one model, the view that follows it, the notifications about it, and the
/// gate through which everything the user asks for is carried out, whoever asks. Reads the model after each
/// change and tells the view only when something the user sees is different.
class TrayController : public QObject, private TrayDuties {
    Q_OBJECT

public:
    /// What the tray uses of the desktop besides the model's own services; everything must outlive it.
    struct Platform {
        LoginItem& loginItem;
        Notifier& notifier;
        QSettings& settings;  ///< keeps the user's choices across restarts
        ActionLedger& ledger;  ///< what the processes acting for this agent home agree on
        /// Told each state the user sees from now on, once per change; may be empty.
        std::function<void(const TrayState&)> shown = {};
    };

    /// Makes the model, the login toggle and the gate; the view shows nothing until start(). What `setup` points
    /// to must outlive the controller.
    TrayController(ServiceSetup setup, Platform platform, TrayView& view, QObject* parent = nullptr);
    ~TrayController() override;

    /// Shows the state and follows the model from now on, then says `started`; call once.
    void start();

    /// The one model, kept for the life of the tray.
    Service& service() { return m_service; }

    /// The one way in for what the user asks for, whoever asks: the menu, the notifications, launchers and
    /// scripts on the bus.
    ActionGate& gate() { return m_gate; }

    /// No panel has shown the tray for a while on `desktop`: tells the user, if they want to be told.
    void trayMissing(CurrentDesktop desktop);

    /// A panel shows the tray (again): takes back what trayMissing told.
    void trayShown();

    /// Launchers and scripts cannot reach this tray on the bus, for the reason given: tells the user once.
    void unreachable(const QString& why);

Q_SIGNALS:
    /// The view shows the state and follows the model: whatever the gate is asked from now on finds the tray.
    void started();

private:
    void toggleAtLogin() override;
    void toggleNotify() override;
    void showStatus() override;
    void quit() override;

    void scheduleUpdate();
    void update();
    TrayState currentState() const;

    // In the order they are made: each needs those above it.
    Platform m_platform;
    TrayView& m_view;
    Service m_service;
    LoginToggle m_atLogin;
    bool m_notify;
    ActionGate m_gate;
    Alerts m_alerts;
    std::optional<TrayState> m_shown;
    bool m_updatePending = false;
    size_t m_sessionsHeld = 0;    // the most waiting sessions the menu or the alerts hold
    bool m_returnMemory = false;  // fewer are held now: give the freed memory back at the next refresh
};
