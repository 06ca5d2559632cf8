#pragma once

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"

#include <QLayout>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QSpinBox;

// A layout that places its items left to right and wraps them into the next row when the width
// runs out, so that the option groups of a panel follow the window's width.
class TFlowLayout : public QLayout {
public:
    explicit TFlowLayout(QWidget *parent = nullptr, int spacing = 4);
    ~TFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int doLayout(const QRect &rect, bool testOnly) const;

    std::vector<QLayoutItem *> FItems;
    int FSpacing;
};

// Receives the events one option panel cares about; the panel decides through the two functions.
class TPanelAppEventHandler : public TAppEventHandler {
public:
    TPanelAppEventHandler(QWidget *panel, std::function<bool(TAppEvent &)> canProcess,
                          std::function<void(TAppEvent &)> process)
        : FPanel(panel), FCanProcess(std::move(canProcess)), FProcess(std::move(process))
    {
    }
    bool canProcess(TAppEvent &event) override { return FCanProcess && FCanProcess(event); }
    void process(TAppEvent &event) override
    {
        if (FProcess)
            FProcess(event);
    }
    QWidget *panel() const { return FPanel; }

private:
    QWidget *FPanel;
    std::function<bool(TAppEvent &)> FCanProcess;
    std::function<void(TAppEvent &)> FProcess;
};

// The handler kinds the panels register (one class per kind, as the panels name them).
class TFrameToolSettingsAppEventHandler : public TPanelAppEventHandler {
    using TPanelAppEventHandler::TPanelAppEventHandler;
};
class TLocalAppEventHandler : public TPanelAppEventHandler {
    using TPanelAppEventHandler::TPanelAppEventHandler;
};

// The base of the option panels of the tool-options window: a greyed heading and a flow of option
// groups. A panel never becomes smaller than its content (the window's scroll box then shows
// scroll bars). Control handlers write the settings at once; the panel's event handler, added to
// the application event queue by registerHandler, refreshes the controls when the settings change
// elsewhere, and is removed again when the panel is destroyed.
class TFrameOptionPanel : public QWidget {
    Q_OBJECT

public:
    explicit TFrameOptionPanel(QWidget *parent, const QString &heading);
    ~TFrameOptionPanel() override;

    // Loads the controls and registers the event handler; called once by the window.
    virtual void initialize() = 0;

    QLabel *panelHeading;
    QWidget *flowPanel;

    // A new option group in the flow, with a vertical layout for its controls.
    QWidget *addGroup(const QString &objectName);
    int32_t helpContext() const { return FHelpContext; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    // Adds the handler to the application event queue (when it runs) and keeps it for removal.
    void registerHandler(std::unique_ptr<TAppEventHandler> handler);
    // Dispatches a TUiUpdateEvent with this panel as sender at once.
    void postUiUpdate(TUiUpdateElementsSet elements);
    // A spin box with a range and, when maxLength is above 0, at most maxLength typed
    // characters, with the pop-up track bar.
    QSpinBox *createSpinEdit(QWidget *parent, const QString &objectName, int32_t minimum, int32_t maximum,
                             int32_t value, int32_t maxLength = 0);

    int32_t FHelpContext = 0;

private:
    TAppEventHandler *FHandler = nullptr;
    std::vector<QSpinBox *> FTrackBarSpinEdits;
};

// True when the event is a TUiUpdateEvent holding any of the elements (and, with notFrom, not sent
// by that object).
bool isUiUpdateWith(TAppEvent &event, std::initializer_list<TUiUpdateElements> elements,
                    const void *notFrom = nullptr);
