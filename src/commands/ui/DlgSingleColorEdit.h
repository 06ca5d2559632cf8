#pragma once

#include <QImage>
#include <QSpinBox>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/GlobalDefinitions.h"
#include "core/ui/BaseForm.h"
#include "image/ColorEditModel.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabWidget;
class QTimer;
class TColorPad;
class TColorPickPortal;
class TColorPadCieLChWheel;
class TColorPadRGBWheel;
class TColorPadRYBWheel;
class TColorPadSquare;
class TProject;

// Told of every change of the edited main colour: red, green, blue and the palette index (-1
// when no palette entry is edited).
using TCDUpdateListener = std::function<void(uint8_t red, uint8_t green, uint8_t blue, int32_t paletteIndex)>;

enum TColorEditMode : uint8_t { cemProject, cemIndependent };

// What a screen pick reads at a global position. valid: a pixel was read (colourRGB holds it);
// outsideProgramAvailable: pixels outside the program's own windows can be read at all.
struct TScreenPixel {
    bool valid = false;
    int32_t colorRGB = 0;
    bool outsideProgramAvailable = true;
};
using TScreenPixelReader = std::function<TScreenPixel(const QPoint &globalPosition)>;

// A spin box that tells a step (arrows, keys, wheel) from a typed value.
class TColorSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    void stepBy(int steps) override;
    bool stepping() const { return FStepping; }

private:
    bool FStepping = false;
};

// A picture control: shows its image stretched (nearest neighbour) and hands mouse events on.
class TColorImageControl : public QWidget {
public:
    explicit TColorImageControl(QWidget *parent);

    QImage image;
    std::function<void(QMouseEvent *)> onMouseDown;
    std::function<void(QMouseEvent *)> onMouseMove;
    std::function<void(QMouseEvent *)> onMouseUp;
    std::function<void(const QPoint &globalPosition)> onContextPopup;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};

// A colour strip: a one-row picture as wide as the control, stretched to its height.
class TColorStrip : public TColorImageControl {
public:
    TColorStrip(QWidget *parent, int32_t width, int32_t height);
    // The row's pixels (0xFFRRGGBB).
    uint32_t *row() { return reinterpret_cast<uint32_t *>(image.scanLine(0)); }
    const uint32_t *row() const { return reinterpret_cast<const uint32_t *>(image.constScanLine(0)); }
    int32_t rowWidth() const { return image.width(); }
    // The colour word of the pixel under x (clamped to the row).
    int32_t colorAt(int32_t x) const;
};

// The modal editor of one colour: four colour models with spin edits, scroll bars and strips,
// a hex field, four colour pads, harmonies and scales, a shade scale, 24 stored picks, an undo
// history and picking from the screen. Every colour is reduced to the project's channel depths.
// A listener follows the main colour live; Cancel sends the initial colour back to it.
class TDlgSingleColorEdit : public TBaseForm {
    Q_OBJECT

public:
    // project may be null (independent mode). registryIdentifierPicks names the stored picks:
    // "colorEdit.picks.general", "colorEdit.picks.keyFrames" or "colorEdit.picks.rulers".
    TDlgSingleColorEdit(QWidget *owner, TProject *project, const QString &registryIdentifierPicks);
    ~TDlgSingleColorEdit() override;

    // A platform colour word (red in the low byte).
    void setSelectedColor(uint32_t color);
    // Project mode only: edits the palette entry index.
    void setSelectedColorIndex(uint8_t index, const TRGBTableEntry &rgbTableEntry);
    // The main colour as a platform colour word.
    uint32_t getSelectedColor() const;

    TCDUpdateListener updateListener;
    TColorEditMode colorEditMode() const { return FColorEditMode; }
    int32_t connectedProjectPaletteIndex() const { return FConnectedProjectPaletteIndex; }
    const TChannelBitDepthSettings &channelBits() const { return FChannelBits; }
    TColorEditSlotStates slotStates() const;
    const TColorEditHistory &history() const { return FHistory; }
    const QStringList &pickedColors() const { return FPickedColors; }
    bool screenColorPickModeActive() const { return FScreenColorPickModeActive; }
    // Replaces how screen picks read pixels (tests); empty restores the default reader.
    void setScreenPixelReader(TScreenPixelReader reader);
    // Reads the screen through the window system where it allows it, else the pixel of the
    // program's own window under the position.
    static TScreenPixel readScreenPixel(const QPoint &globalPosition);
    // Whether a pick waits for the desktop's colour-pick portal (Wayland sessions).
    bool waitingForPortalPick() const;

    // --- the update cycle and its parts ---------------------------------------------------------
    void updateColorControls(int32_t source, bool fromScrollBar);
    void pushHistory();
    void actionUndoExecute();
    void actionRedoExecute();
    void sendColorToListener();
    void timerConnectedProjectUpdateTimerTimer();
    // In a Wayland session the desktop's colour-pick portal picks; without one (or in other
    // sessions) the program's own pick mode reads the screen where it can.
    void btnPickColorClick();
    // The program's own pick mode: the pointer is captured and the release picks.
    void startScreenColorPick();
    void stopScreenColorPick();
    void copyStripColors();
    void loadEditorSettings();
    void storeEditorSettings();
    // The pad of the active pad tab.
    TColorPad *activePad() const;

    // --- controls -------------------------------------------------------------------------------
    QFrame *panelColorEdits = nullptr;
    QFrame *panelMainColor = nullptr;
    QFrame *ShapeOldColor = nullptr;
    QLabel *lablePaletteColorDescription = nullptr;
    QLabel *ColLabel = nullptr;
    QLineEdit *EditRGB = nullptr;
    QTabWidget *pageControlEditMode = nullptr;
    QWidget *tabSheetRGBEdits = nullptr;
    QWidget *tabSheetHSBEdits = nullptr;
    QWidget *tabSheetHSLEdits = nullptr;
    QWidget *tabSheetLChEdits = nullptr;
    // In source order: RGB red, green, blue; HSB hue, saturation, brightness; HSL hue,
    // saturation, lightness; LCh hue, chroma, luminance.
    std::array<TColorSpinBox *, 3> rgbSpins{};
    std::array<QScrollBar *, 3> rgbBars{};
    std::array<TColorStrip *, 3> rgbStrips{};
    std::array<TColorSpinBox *, 3> hsbSpins{};
    std::array<QScrollBar *, 3> hsbBars{};
    std::array<TColorStrip *, 3> hsbStrips{};
    std::array<TColorSpinBox *, 3> hslSpins{};
    std::array<QScrollBar *, 3> hslBars{};
    std::array<TColorStrip *, 3> hslStrips{};
    std::array<TColorSpinBox *, 3> lchSpins{};
    std::array<QScrollBar *, 3> lchBars{};
    std::array<TColorStrip *, 3> lchStrips{};
    QTabWidget *pageControlColorPads = nullptr;
    // Square, HSB wheel, red-yellow-blue wheel, LCh wheel.
    std::array<TColorImageControl *, 4> padImages{};
    std::array<TColorImageControl *, 4> padSliderImages{};
    QRadioButton *radioButtonMainColor = nullptr;
    QRadioButton *radioButtonDarkShadeColor = nullptr;
    QRadioButton *radioButtonLightShadeColor = nullptr;
    QFrame *panelPickedColors = nullptr;
    std::array<QFrame *, pickedColorCount> FPickedColorShapes{};
    QPushButton *btnPickColor = nullptr;
    QFrame *panelPickingScreenColor = nullptr;
    QLabel *labelPickingScreenColorInfo = nullptr;
    QCheckBox *checkBoxHarmoniesAndScales = nullptr;
    QFrame *panelHarmonies = nullptr;
    TColorStrip *imageHarmoniesOposite = nullptr;
    TColorStrip *imageHarmoniesAnalogous = nullptr;
    TColorStrip *imageHarmoniesTriadic = nullptr;
    TColorStrip *imageHarmoniesSplitComplementary = nullptr;
    TColorStrip *imageHarmoniesRectangular = nullptr;
    TColorStrip *imageHarmoniesSquare = nullptr;
    TColorStrip *imageHarmoniesLightnessScale = nullptr;
    TColorStrip *imageHarmoniesSaturationScale = nullptr;
    TColorStrip *imageHarmoniesHueScale = nullptr;
    QFrame *panelExtendedRampCheckbox = nullptr;
    QCheckBox *checkBoxShadeScale = nullptr;
    QFrame *panelExtendedRamp = nullptr;
    TColorStrip *imageShadeScale = nullptr;
    QFrame *panelDarkShadeColor = nullptr;
    QFrame *panelLightShadeColor = nullptr;
    QSpinBox *spinEditDarkShadeColorOpacity = nullptr;
    QSpinBox *spinEditLightShadeColorOpacity = nullptr;
    QComboBox *comboBoxShadeColorSpace = nullptr;
    QSpinBox *spinEditNumShadeSteps = nullptr;
    QFrame *panelDialogButtons = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QAction *actionUndo = nullptr;
    QAction *actionRedo = nullptr;
    QMenu *popupMenuColorImages = nullptr;
    QAction *menuItemCopyColors = nullptr;
    QTimer *timerConnectedProjectUpdateTimer = nullptr;
    TColorStrip *FImageOpeningPopupMenu = nullptr;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void FormClose() override;

private:
    void buildControls();
    QWidget *buildModelTab(const QStringList &captions, const std::array<int32_t, 3> &maxima,
                           std::array<TColorSpinBox *, 3> &spins, std::array<QScrollBar *, 3> &bars,
                           std::array<TColorStrip *, 3> &strips, const std::array<int32_t, 3> &rowOrder);
    TColorStrip *makeStrip(QWidget *parent, int32_t width, int32_t height, const char *name);
    void connectModelControls();
    void connectPad(int32_t padIndex);
    void layoutPanels();

    TRGBEntry &editedSlot();
    TColorEditSlotStates currentStates() const;
    void restoreStates(const TColorEditSlotStates &states);
    int32_t channelBitsOf(int32_t channel) const;

    void rgbSpinChanged(int32_t channel, int32_t value);
    void rgbBarChanged(int32_t channel, int32_t value);
    void rgbBarAction(int32_t channel, int32_t action);
    void modelSpinChanged(int32_t model, int32_t channel);
    void modelBarChanged(int32_t model, int32_t channel);
    void stripMouse(TColorStrip *strip, QMouseEvent *event, bool isUp);
    void editRGBChanged();
    void editRGBExit();
    void padMouse(int32_t padIndex, bool slider, QMouseEvent *event, bool initialClick);
    void padTabChanged();
    void slotRadioToggled(TColorEditSlot slot, bool checked);
    void harmonyStripClicked(TColorStrip *strip, QMouseEvent *event);
    void shadeScaleClicked(QMouseEvent *event);
    void pickedColorMouseUp(int32_t index, Qt::MouseButton button);
    void updatePickedColorShapes();
    void updateScreenPickPreview(const QPoint &globalPosition);
    void checkBoxHarmoniesClick();
    void checkBoxShadeScaleClick();

    void setActivePadFromColor();
    void drawActivePad();
    void drawActiveModelStrips();
    void renderHarmonies();
    void renderShadeScale();
    void renderStrip(TColorStrip *strip, const std::vector<int32_t> &colors);
    void showSlotColors();

    QString FRegistryIdentifierPicks;
    TColorEditMode FColorEditMode = cemIndependent;
    int32_t FConnectedProjectPaletteIndex = -1;
    TChannelBitDepthSettings FChannelBits;
    TColorEditSlotStates FSlots;
    TRGBEntry FInitialColor;
    TRGBEntry FPreviousValue;
    TColorEditSlotStates FLatestRenderSlotState;
    TRGBEntry FLastColorSentToProject{0, 0, 0};
    std::unique_ptr<TColorPadSquare> FSquareColorPad;
    std::unique_ptr<TColorPadRGBWheel> FRGBWheelColorPad;
    std::unique_ptr<TColorPadRYBWheel> FRYBWheelColorPad;
    std::unique_ptr<TColorPadCieLChWheel> FLChWheelColorPad;
    bool FScreenColorPickModeActive = false;
    // Asked in Wayland sessions; made on the first pick.
    std::unique_ptr<TColorPickPortal> FColorPickPortal;
    // The portal was asked and is not there: the own pick mode says what it cannot read.
    bool FPortalUnavailable = false;
    QStringList FPickedColors;
    TColorEditHistory FHistory;
    TScreenPixelReader FScreenPixelReader;
    QButtonGroup *FSlotGroup = nullptr;
    bool FClosing = false;
};

// Edits a colour (platform colour word) modally with no project; answers the new colour after
// OK, else the colour given.
uint32_t editColor(uint32_t color, const QString &registryIdentifierPicks);
// The same with a listener that follows the edit.
uint32_t editColorWithListener(uint32_t color, TCDUpdateListener listener, const QString &registryIdentifierPicks);

// Fills the colour-editor hooks of the windows below (the colour chooser of the UI helpers, the
// grid settings' line colour, the palette picker's and the pipette's palette-entry editing);
// unregistering empties them again.
void registerColorEditorHooks();
void unregisterColorEditorHooks();
// The help key of the colour editor asks this hook with the topic; nothing happens without one.
void setColorEditorHelpHook(std::function<void(const QString &topic)> hook);
