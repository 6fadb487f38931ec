#pragma once
#include "core/host_only.h"
// The overlay user interface's one object: it owns the menu tree, the modal prompt, the notification queue,
// the status label, the on-screen text entry, the menu screen capture and the UI textures, and the draw list
// through which menu items are drawn. The shell creates one after the string table, calls UpdateInput once a
// main-loop turn (under the runner's machine lock) and DrawFrame inside the video plug-in's 2-D pass.
// Everything runs on the main thread except Notify, which any thread may call.
#include <array>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/types.h"
#include "app/runner_control.h"
#include "plugins/common/plugin_api.h"
#include "ui/ui_intro.h"
#include "ui/ui_touch.h"

class CKorvaneStrings;
class CKorvaneMenuTree;
struct SKorvMenuNode;
struct SKorvMenuPref;
struct SKorvMenuDrawPass;
struct SRunnerFrame;

// The menu input word: the inputs held this turn, and the inputs pressed this turn (key repeat included).
enum : u32 {
    kMenuInput_Up = 0x1,
    kMenuInput_Down = 0x2,
    kMenuInput_Left = 0x4,
    kMenuInput_Right = 0x8,
    kMenuInput_Accept = 0x10,
    kMenuInput_Back = 0x20,
    kMenuInput_Leave = 0x40,
    kMenuInput_Accelerate = 0x80,
    kMenuInput_PadAux = 0x100,
    kMenuInput_KeyC = 0x200,
    kMenuInput_Ctrl = 0x400,
    kMenuInput_KeyV = 0x800,
    kMenuInput_All = 0xFFF,
};

// The manager's state flags.
enum : u32 {
    kUiState_MenuOpen = 0x1,
    kUiState_InputLatch = 0x2,      // the next UpdateInput counts what is held now as held before
    kUiState_Intro = 0x4,
    kUiState_NoIntro = 0x8,
    kUiState_IntroFast = 0x10,
    kUiState_ScreenCaptured = 0x20,
    kUiState_ScreenFxReady = 0x40,  // the smoulder's reference copy was made
    kUiState_Closing = 0x80,
    kUiState_PromptOpen = 0x100,
    kUiState_PromptClosing = 0x200,
};

// Modal prompt kinds: which hint lines (or touch buttons) the prompt shows below its text.
enum : u32 {
    kPromptKind_None = 0,
    kPromptKind_Ok = 1,
    kPromptKind_OkCancel = 2,
    kPromptKind_Cancel = 3,
    kPromptKind_OkWeb = 4,
};

// Draw item kinds, in drawing order.
enum : s32 {
    kDrawItem_CallbackFirst = 1,
    kDrawItem_Text = 2,
    kDrawItem_Quad = 3,
    kDrawItem_CallbackLast = 4,
};

enum : u32 {
    kUiMaxNotifications = 4,
    kUiMaxHistory = 6,
    kUiTextBufferChars = 4096,
    kUiTextEntryMaxChars = 255,
    kPadOverlaySlots = 21,
    kUiFadeMenuMs = 300,
    kTouchMenuButtons = 12,
};

// The touch menu buttons of the help bar (TouchUI 1). Bit i of a visible mask shows button i.
enum : u32 {
    kTouchButton_Accept = 1,
    kTouchButton_Back = 2,
    kTouchButton_Mode = 3,
    kTouchButton_FastLeft = 4,
    kTouchButton_Left = 5,
    kTouchButton_Right = 6,
    kTouchButton_FastRight = 7,
    kTouchButton_ExitMenu = 8,
    kTouchButton_Slider = 9,
    kTouchButton_Prompt1 = 10,  // the modal prompt's two buttons: it sets their labels, places them and
    kTouchButton_Prompt2 = 11,  // gives the bits they inject
};

// Open and close fades of the menu and the backdrop crossfade (ms).
constexpr f64 kUiMenuFadeMs = 300.0;
// The longest frame time the UI animates by (ms).
constexpr f64 kUiMaxFrameMs = 50.0;
// The built-in backdrop tile of touch mode: its container inflates to exactly this many bytes, else it is not used.
constexpr u32 kUiPatternContainerBytes = 87412;

// Raises every red, green and blue byte v of RGBA8 pixels to 255 x (v / 255)^gamma; alpha stays.
void Ui_ApplyPatternGamma(u8* rgba, size_t bytes, f32 gamma);

class CKorvaneUIManager {
public:
    typedef void (*PromptTextFn)(wchar_t* out, CKorvaneUIManager* ui, void* user);  // out: 4096 characters
    typedef bool (*PromptInputFn)(CKorvaneUIManager* ui, u32 held, u32 pressed, void* user);
    typedef void (*StatusTextFn)(wchar_t* out, CKorvaneUIManager* ui, void* user);  // out: 4096 characters
    typedef void (*TextEntryDoneFn)(const wchar_t* text, CKorvaneUIManager* ui, void* user);

    struct SDrawItem;
    typedef void (*DrawItemFn)(CKorvaneUIManager* ui, SDrawItem* item, const f32 origin[2], SPluginInterface* video);

    // One text, quad or callback item of the menu's draw list. Items are moved, never copied.
    struct SDrawItem {
        f32 x = 0.0f, y = 0.0f, z = 0.0f;
        f32 width = 0.0f, height = 0.0f;  // ink size (text) or size x scale (quad)
        u32 extra = 0;
        f32 drawX = 0.0f, drawY = 0.0f;   // where the text is drawn
        f32 reserved0 = 0.0f;
        f32 scale = 1.0f;
        f32 alpha = 1.0f;
        f32 wrapWidth = 0.0f;
        s32 kind = kDrawItem_Text;
        s32 depth = 0;
        s32 nodeIndex = -1;
        u32 reserved1 = 0;
        s32 touchRegion = -1;
        u8 sizeNotStored = 0;
        u8 flags[3] = {0, 0, 0};
        u64 user = 0;
        std::wstring text;
        DrawItemFn draw = nullptr;
        f32 topColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        f32 bottomColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        SGfxTexture* texture = nullptr;

        SDrawItem() = default;
        SDrawItem(SDrawItem&&) noexcept = default;
        SDrawItem& operator=(SDrawItem&&) noexcept = default;
        SDrawItem(const SDrawItem&) = delete;
        SDrawItem& operator=(const SDrawItem&) = delete;
    };

    // One touch region of the menu, rebuilt every frame.
    struct STouchRegion;
    typedef void (*TouchHitFn)(CKorvaneUIManager* ui, const STouchRegion* region);
    struct STouchRegion {
        s32 node = -1;
        TouchHitFn hit = nullptr;
        f32 position[3] = {0.0f, 0.0f, 0.0f};
        f32 size[3] = {0.0f, 0.0f, 0.0f};
        s32 flags = 0;
        s32 hitIndex = -1;
    };

    struct SNotification {
        std::wstring text;
        f64 timeMs;
    };

    // One button of the touch-based help bar (and the prompt's two), in UI units.
    struct STouchMenuButton {
        f32 x = 0.0f, y = 0.0f, z = 0.0f;
        f32 width = 0.0f, height = 0.0f, depth = 0.0f;
        f32 alpha = 0.0f;
        f32 textScale = 1.0f;
        f32 swipeProgress = 0.0f;  // 0..1: how far a swipe has gone towards firing the button
        u64 pressedTouch = 0;      // the touch over the button at the end of the previous frame
        u64 currentTouch = 0;      // the touch that hits it in this frame
        u64 hitFrame = 0;          // frame counter of the last frame a touch hit it
        u64 shownFrame = 0;        // frame counter of the last frame it was visible
        f64 pressTime = 0.0;       // when the current press began (ms)
        u8 held = 0;               // a long press repeats the button's bits
        std::wstring label;
    };

    explicit CKorvaneUIManager(CKorvaneStrings* strings);
    ~CKorvaneUIManager();
    CKorvaneUIManager(const CKorvaneUIManager&) = delete;
    CKorvaneUIManager& operator=(const CKorvaneUIManager&) = delete;

    // Lifecycle and frame.
    void OpenMenu();
    void DrawFrame(SPluginInterface* video, CKorvaneStrings* strings, f64 nowMs);
    bool MenuShown() const { return (stateFlags & kUiState_MenuOpen) != 0; }

    // Draw list (the menu tree adds its items through these).
    s32 AddTextItem(std::vector<SDrawItem>* items, CKorvaneStrings* strings, f32 x, f32 y, const wchar_t* text,
                    f32 scale, f32 fade, SKorvMenuNode* node, u32 regionFlags, s32 hitIndex, bool storeSize,
                    bool inkAlign, f32 wrapWidth);
    s32 AddQuadItem(std::vector<SDrawItem>* items, SGfxTexture* texture, f32 x, f32 y, f32 width, f32 height,
                    f32 scale, f32 fade, SKorvMenuNode* node);
    s32 AddTouchRegion(SKorvMenuNode* node, const f32 position[3], const f32 size[3], u32 flags, s32 hitIndex);
    void SetTouchSliderTarget(const SKorvMenuPref* pref, f32 x, f32 y, s32 id, u64 key);

    // Menu input (once a turn, under the runner's machine lock).
    void UpdateInput(u32* closedOut, u64* emulatorFunctions, const u8* keyState, const SPluginInterface* input);

    // Notifications, status label and prompts.
    void Notify(const wchar_t* format, ...);
    void OpenPrompt(PromptTextFn text, PromptInputFn input, void* user, u32 kind);
    void ClosePrompt();
    void DrawNotifications(SPluginInterface* video);
    void DrawChatHistory(SPluginInterface* video);
    void DrawStatusLabel(SPluginInterface* video);
    void DrawPrompt(SPluginInterface* video, f32 menuAlpha);
    // The input help panel in the bottom right corner (without the touch-based UI) and the network status
    // panel above it, while the menu is shown; a the menu's alpha.
    void DrawInputHelp(SPluginInterface* video, f32 width, f32 height, f32 a);
    // The menu's drawn texts and panels to the file "KORV_MENU_LAYOUT" names, for layout checks.
    void WriteLayoutReport();
    f64 layoutReportMs = -1000.0;
    u32 layoutReportHeld = 0;
    // The touch menu buttons and the preference slider (touch-based UI), after the menu's items.
    void DrawTouchMenuButtons(SPluginInterface* video, CKorvaneStrings* strings, SKorvMenuDrawPass* pass,
                              const f32 origin[3], f32 menuAlpha);
    // A touch that ended (the shell's touch code, main thread): the help bar's taps fire on it next frame.
    void NoteTouchEnded(u64 id);
    // Writes the status label as the frontend does for its timed lines (anchor 3, scale 1.25, margins 16).
    void ShowStatusLabel(StatusTextFn text);
    // The prompt's text of this frame: the text callback's, then the hint lines of its kind (no touch mode).
    void BuildPromptText(wchar_t* out, size_t capacity);

    // On-screen text entry.
    u32 BeginTextEntry(const wchar_t* prompt, const wchar_t* initial, u32 maxLength, TextEntryDoneFn done);
    void TextEntryInput(u32 held, u32 pressed);
    void BuildCharSelector();
    void DrawTextEntry(SPluginInterface* video);
    void CloseTextEntry();
    bool TextEntryOpen() const { return entryOpen != 0; }

    // Backdrop, menu screen capture and UI textures.
    void DrawBackground(SPluginInterface* video);
    void DrawPattern(SPluginInterface* video);
    void CaptureMenuScreen(const SRunnerFrame* frame);
    void UploadMenuScreen(SPluginInterface* video);
    bool ShowsCapturedScreen() const;
    void LoadGameImages(const wchar_t* path);
    void LoadTextures();
    void ReleaseTextures();
    void ReleaseTouchImages();
    void ReleaseTitleTexture();
    SGfxTexture* GetCursorTexture(s32* hotX, s32* hotY, u32* width, u32* height);

    // Pad overlay.
    void DrawPadOverlay(SPluginInterface* video, s32 anchor, f32 scale);

    // Hidden tracks: MIDI music through the host mixer, with a full-screen visualiser while the menu is shown.
    struct SLyricLine {
        f32 inkMinX = 0.0f, inkMinY = 0.0f, inkMaxX = 0.0f, inkMaxY = 0.0f;  // at lyricScale, y from the baseline
        u32 lineIndex = 0;                                                    // line feeds before the line
        std::wstring text;
    };
    void PlayHiddenTrack(s32 track);
    void StopHiddenTrack();
    void DrawHiddenTrack(SPluginInterface* video);

    // The clock of every UI time (App_GetTimeMs; tests give their own).
    f64 (*clock)() = nullptr;
    // The emulation runner: whether software is loaded, and the visible area put back when the menu closes.
    // Set by the program; none: no software runs.
    IRunnerControl* runner = nullptr;

    // ---- Signals and state ----
    u32 closedSignal = 0;
    u32 stateFlags = 0;
    u32 heldInput = 0;
    u32 previousInput = 0;
    u32 injectedInput = 0;

    // ---- Clocks (ms) ----
    f64 menuTime = 0.0;
    f64 closeTime = 0.0;
    f64 reservedTime = 0.0;
    f64 lastFrameMs = 0.0;
    std::atomic<f64> lastFrameStamp{0.0};  // lastFrameMs for other threads
    f64 frameTimeMs = 0.0;

    // ---- Intro and title screen ----
    u32 introStage = 0;
    f64 stageTime = 0.0;
    f64 introTotal = 0.0;
    u32 revealX = 0, revealY = 0;
    u8 revealDone = 0;
    u8 useIntroFire = 0;
    u8 themeLoaded = 0;  // the theme's loaders ran for this intro (a failed sound is not retried every frame)
    u32 dateTheme = kDateTheme_None;
    std::vector<u8> introLogo;           // texture containers (RGBA8), empty when missing
    std::vector<u8> introRevealPicture;
    std::vector<u8> themePictures[kThemePictureSlots];
    std::unique_ptr<s16[]> themeSounds[kThemeSoundSlots];
    u32 themeSoundBytes[kThemeSoundSlots] = {};
    u32 themeSoundCount = 0;
    SGfxTexture* introCanvasTexture = nullptr;
    std::vector<u8> introCanvas;      // A: the picture shown, 320 x 240 RGBA8
    std::vector<u8> introCanvasBase;  // B: the logo copy that bounds the fire from below
    f32 spritePos[3] = {};
    f32 spriteTarget[3] = {};
    s32 themeFrameCount = 0;
    s32 themeSoundStep = 0;
    f64 themeTimer1 = 0.0, themeTimer2 = 0.0;
    SIntroSpark sparks[kIntroSparks] = {};
    f64 nextSparkTime = 0.0;

    // ---- Hidden tracks ----
    std::vector<SLyricLine> lyricLines;
    f64 trackStartTime = 0.0;
    u64 trackSoundId = 0;
    s32 trackKind = 0;
    f32 lyricScale = 1.5f;

    f32 touchFrameValue = 0.0f;
    f32 touchScrollEased = 0.0f;

    // Key repeat of Up, Down, Left, Right.
    f64 repeatAccum[4] = {};
    f64 repeatHeld[4] = {};
    f64 repeatInterval[4] = {};

    // Screen shape, in UI units, refreshed every frame.
    u8 portrait = 0;
    f32 uiWidth = 0.0f, uiHeight = 0.0f, uiAspect = 0.0f;
    // The inset of the screen's usable area from its top left (UI units): 0 in a desktop window.
    f32 screenOffsetX = 0.0f, screenOffsetY = 0.0f;
    // The panel of the input help and network status in the bottom right corner as last drawn (x, y, width,
    // height; no width: none): menu text under it would be unreadable and is left out.
    f32 helpPanel[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The box of the open prompt as last drawn (x, y, width, height; no width: none).
    f32 promptBox[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Where the shell last drew the touch UI's pointer (x, y, width, height; no width: not drawn).
    f32 pointerBox[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    // Touch swipe of this frame.
    f32 swipeDx = 0.0f, swipeDy = 0.0f, swipeRawDx = 0.0f, swipeRawDy = 0.0f;

    // UI textures.
    SGfxTexture* commonBackdrop = nullptr;
    SGfxTexture* padWheelTexture = nullptr;
    SGfxTexture* gameBackdrop = nullptr;
    SGfxTexture* gamePadOverlay = nullptr;
    SGfxTexture* patternTexture = nullptr;
    u32 patternWidth = 0, patternHeight = 0;
    f32 patternGamma = 0.0f;
    SGfxTexture* cursorTexture = nullptr;
    u32 cursorWidth = 0, cursorHeight = 0, cursorHotX = 0, cursorHotY = 0;
    // The title information's picture (the menu's title panel) and its size.
    SGfxTexture* titleTexture = nullptr;
    u32 titleTextureWidth = 0, titleTextureHeight = 0;
    std::wstring gameBackdropPath, gamePadOverlayPath;

    // Menu backdrop capture (RGBA8 each).
    std::vector<u32> captured, grey, blend;
    u32 captureWidth = 0, captureHeight = 0;
    u8 captureTag = 0;

    // Ownership.
    u64 frameCounter = 0;
    CKorvaneStrings* strings = nullptr;
    CKorvaneMenuTree* tree = nullptr;
    // A script list changed the enabled scripts: the open list reloads them and lists them again.
    u8 scriptsChanged = 0;

    // Notifications (under uiLock).
    std::vector<SNotification> notifications;
    std::vector<SNotification> history;
    f64 panelStartMs = -1.0e9;
    f64 notifyDisplayMs = 3000.0;

    // Text entry.
    TextEntryDoneFn entryDone = nullptr;
    void* entryUser = nullptr;
    u32 entryMaxLength = 256;
    u32 entryCaret = 0;
    wchar_t entryText[kUiTextEntryMaxChars + 1] = {};
    std::set<wchar_t> entryAllowed;
    std::wstring entryPrompt;
    std::vector<std::wstring> selectorEntries;
    u32 selectorIndex = 0;
    f64 selectorMoveMs = 0.0;
    u8 selectorMovedRight = 0;
    u8 entryShift = 0;
    u8 selectorMode = 0;
    u8 entryOpen = 0;
    u8 chatMode = 0;
    // The characters typed since the last turn (window character messages and plug-ins); the shell empties
    // it at the end of every turn.
    std::vector<wchar_t> textInputQueue;

    // Status label.
    StatusTextFn statusText = nullptr;
    void* statusUser = nullptr;
    u32 statusAnchor = 2;
    f32 statusScale = 1.0f;
    f32 statusMarginX = 0.0f, statusMarginY = 0.0f;
    f64 statusFromMs = 0.0, statusUntilMs = 0.0;

    // Prompt.
    PromptTextFn promptText = nullptr;
    PromptInputFn promptInput = nullptr;
    void* promptUser = nullptr;
    u32 promptKind = 0;
    f64 promptTime = 0.0;

    // The open input plug-in (names the controls of the prompt's hint lines and the pad overlay); the shell
    // keeps it current, UpdateInput takes the one it is given.
    const SPluginInterface* inputRecord = nullptr;

    // The video plug-in record of the current 2-D pass (written by the frontend before DrawFrame).
    SPluginInterface* video = nullptr;

    // Locks: notifications and the text entry's display; the touch overlay; the pad wheel.
    SKorvCriticalSection uiLock;
    SKorvCriticalSection touchLock;
    SKorvCriticalSection padWheelLock;

    // Touch regions of this frame, touch-button flags and the touch slider target.
    std::vector<STouchRegion> touchRegions;
    s32 hoverElement = -1;
    s32 touchButtonFlags = 0;
    u32 promptTouchButtonFlags = 0;
    u32 promptButtonInput[2] = {0, 0};
    const SKorvMenuPref* sliderPref = nullptr;
    f32 sliderX = 0.0f, sliderY = 0.0f;
    s32 sliderId = 0;
    u64 sliderKey = 0;
    f64 sliderShownSince = 0.0;
    f64 lastTouchSelectMs = -1.0e9;
    f32 sliderKnobWidth = 0.0f, sliderKnobHeight = 0.0f;
    f32 sliderKnobWidthPrev = 0.0f, sliderKnobHeightPrev = 0.0f;
    const SKorvMenuPref* sliderPrefPrevious = nullptr;  // the target of the previous frame
    f32 sliderKnobX = 0.0f, sliderKnobY = 0.0f;
    // The help bar: its twelve buttons, the labels-set flag, the swipe latch, the glyph batch of the labels
    // (kept from frame to frame), and the touches that ended since the last frame (the shell adds to the
    // first list; each frame swaps it with the second, which the help bar reads).
    STouchMenuButton touchButtons[kTouchMenuButtons];
    u8 touchButtonLabelsSet = 0;
    u8 swipeLatch = 0;
    std::vector<SDrawChar> buttonGlyphs;
    std::vector<u64> endedTouches, endedTouchesSeen;

    // ---- Touch overlay, touch input and pad wheel (ui_touch_*.cpp, ui_pad_wheel.cpp) ----
    // Computes the default layout for the current UI size into layout and marks it built.
    void BuildTouchLayout(SPluginInterface* video, SKorvTouchLayout* layout, bool portraitLayout);
    // The touch layout editor's draw of the overlay.
    void DrawTouchLayoutEditor(SPluginInterface* video, const STouchEditorState* editor);
    // ORs bit j into masks[i] for every hot spot j of element i that the circle touches; answers the hits.
    s32 HitTestTouchOverlay(s32 masks[kTouchLayoutElements], const f32 point[2], f32 radius);
    // True once when a tap that began on the menu button ends on it (main loop, every turn).
    bool PollTouchMenuButton();
    // The shell's swipe accumulation (main thread): the motion of touches off the overlay, or a clear.
    void AddTouchSwipe(f32 dx, f32 dy, u64 touchId, bool clear);
    // Runner thread: the swipe on one pad record's analog stick; gain = "SwipeSens" x 8.
    void ApplyTouchSwipe(SJaguarPadInput* pad, f32 gain);
    // Runner thread: ORs the pad bits of the pressed overlay hot spots into the pad (under the touch lock).
    void ApplyTouchOverlayMasks(SJaguarPadInput* pad);
    // Main thread, every turn: the players whose pad-wheel function is held.
    void SetPadWheelMask(u64 mask);
    // Runner thread, every device's read: the wheel takes the player's navigation and adds the keys.
    void ApplyPadWheel(u32 player, SJaguarPadInput* pad);

    SGfxTexture* overlayTextures[kTouchOverlayTextures] = {};
    u8 overlayTexturesLoaded = 0;
    s32 loadedShadowPasses = -1, loadedShadowBorder = -1;
    STouchMesh touchMeshes[kTouchOverlayTextures];
    SShadowRect shadowRects[3] = {};
    std::vector<SDrawChar> labelGlyphs;
    std::vector<f32> labelMatrices;  // 2 x 2 a glyph
    f32 overlayVisibility = 1.0f;
    f64 lastTouchTime = 0.0;
    s32 touchMasks[kTouchLayoutElements] = {};  // under touchLock
    u64 hiddenTouchElements = 0;                 // set by scripts
    // The layout editor's touch action (kTouchEditMode_*), the touch it follows (identity 0: none yet), that
    // touch's last position and radius, and the action that was running when the touch ended.
    s32 editorTouchMode = 0;
    u64 editorTouchId = 0;
    f32 editorTouchPosition[2] = {0.0f, 0.0f};
    f32 editorTouchRadius = 0.0f;
    s32 editorTouchReleased = 0;
    // Follows the editor's touch once a frame (the first touch when none is followed yet); its end stores the
    // action in editorTouchReleased and ends the action.
    void TrackEditorTouch();
    u64 menuTouchId = 0;
    bool menuTouchOnButton = false;
    f32 swipeVelocity[2] = {0.0f, 0.0f};  // under touchLock
    u64 swipeTouchId = 0;                 // under touchLock
    bool swipeTouchHeld = false;          // under touchLock: that touch still rests on the screen
    f64 swipeFrameMs = 0.0;               // under touchLock: the frame time the swipe decays by
    bool swipeScreenKnown = false;        // under touchLock: the UI size is known

    SPadWheelPlayer padWheelPlayers[kPadWheelPlayers];  // under padWheelLock, as the fields below
    u64 padWheelMask = 0;
    u64 padWheelShown = 0;
    SGfxTexture* wheelSliverTexture = nullptr;
    SGfxTexture* wheelDotTexture = nullptr;
    u8 wheelTexturesTried = 0;
    STouchMesh wheelMesh;
    std::vector<SDrawChar> wheelGlyphs;
    std::vector<f32> wheelMatrices;

    // Pad overlay shown (toggled by the shell's emulator function), and its scratch lists (kept between frames).
    u8 padOverlayShown = 0;
    std::vector<std::array<f32, 3>> padLines[kPadOverlaySlots];
    std::vector<SDrawChar> padGlyphs;

private:
    void CompleteClose();
    void RefreshVisibleNodes();
    void UpdateKeyRepeat(u32* repeatBits);
    void DispatchInput(u32 pressed);
    void ReadKeyboardAndPad(const u8* keyState, u64* emulatorFunctions, const SPluginInterface* input);
    void ApplyPointerSelection();
};

// Draw order of the menu's items: kind (signed), depth (unsigned), node index (signed).
bool Ui_DrawItemLess(const CKorvaneUIManager::SDrawItem& a, const CKorvaneUIManager::SDrawItem& b);
// Moves every field of src into dst (the text is taken over).
void Ui_MoveDrawItem(CKorvaneUIManager::SDrawItem* dst, CKorvaneUIManager::SDrawItem* src);
// The touch hit test's callback for a region of a menu item.
void Ui_OnTouchRegionHit(CKorvaneUIManager* ui, const CKorvaneUIManager::STouchRegion* region);
// The help bar's frame (touch-based UI): which touch menu buttons show, where they stand, the taps, long
// presses and swipes they turn into menu input, and their hit test. True when a button holds a touch this
// frame: the menu's items are then not hit. False at once without the touch-based UI.
bool Ui_DrawMenuHelpBar(CKorvaneUIManager* ui, CKorvaneStrings* strings, SKorvMenuDrawPass* pass);
// The value a preference slider at fraction p (0..1) stores, snapped to the step: false when the limits
// give no range (or are not numbers). Integers round half away from zero.
bool Ui_SliderValue(const SKorvMenuPref* pref, f32 p, f64* value);

// The standard prompt callbacks: the text is the user data (a wide string); accept, back or leave close it.
void Ui_PromptTextFromArg(wchar_t* out, CKorvaneUIManager* ui, void* user);
bool Ui_PromptDismissInput(CKorvaneUIManager* ui, u32 held, u32 pressed, void* user);

// The pad overlay's leader line of one pad slot at a picture side (start point, then each step added), and its
// colour (alpha 0.5).
void Ui_PadOverlayLeader(u32 slot, f32 side, std::vector<std::array<f32, 3>>* points);
void Ui_PadOverlayColour(u32 slot, f32 out[4]);

// The lyric lines of a UTF-16LE text of `bytes` bytes (its first unit skipped): each line with the number of
// line feeds before it; a line is cut at 4095 characters.
std::vector<std::pair<u32, std::wstring>> Ui_SplitLyrics(const u8* text, u32 bytes);

// Text entry steps.
void TextEntry_InsertChar(CKorvaneUIManager* ui, wchar_t ch);
void TextEntry_DeleteChar(CKorvaneUIManager* ui);

// The UI's one pseudo-random generator (the menu backdrop, the intro and the hidden tracks share it):
// seed = (seed x 1103515245 + 12345) mod 2^31, answered after each step.
extern u32 g_uiRandomSeed;
u32 Ui_Random();

// The shell's one UI manager (null before start-up and after shutdown). The main thread reads it freely; it
// is replaced only under g_uiLock, which any other thread holds while it uses the manager (Ui_NotifyText).
extern CKorvaneUIManager* g_ui;
extern std::mutex g_uiLock;
// Makes next the shell's UI manager and deletes the one it replaces (main thread).
void Ui_ReplaceManager(CKorvaneUIManager* next);
// A notification of a whole text (markup included, never a format) from any thread; nothing without a manager.
void Ui_NotifyText(const wchar_t* text);
