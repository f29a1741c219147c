// The automation console: load, run, input, buttons, handlers, fields, settings, expectations.
#include "engine/core/console.h"

#include "engine/core/engine_core.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/ui.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <ostream>
#include <sstream>

namespace rb {

namespace {
// Turns a line of text into calls on the engine and answers with a number: 0 when the line went
// through, 1 for a failed expectation, 2 for a bad line or bad content. The line is split into
// words and the first word picks a branch in runLine; a word no branch takes goes to printing,
// which expect also uses to get the value it compares. Helpers report errors by throwing through
// fail, and runLine catches them and prints the message. Tapped keys and pad buttons stay down
// until runFrames has run one frame, so a tap takes effect when a later line runs frames.
struct ConsoleError {
    int code;
    std::string message;
};
// Being noreturn, it lets functions that return a value, such as object and printing, end in a
// failure without a dummy return. Call it beneath runLine's try block, the one place here that
// catches ConsoleError.
[[noreturn]] void fail(const std::string& msg, int code = 2) { throw ConsoleError{code, msg}; }

// The whole text must be a number: "1.5" passes, "12abc" and "" do not. from_chars takes no
// leading plus sign, so that is stepped over first. It does accept "inf" and "nan", which is why
// callers that need a finite value go through number().
bool parseDouble(const std::string& s, double& out) {
    if (s.empty()) return false;
    const char* b = s.data();
    const char* e = b + s.size();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, out);
    return r.ec == std::errc() && r.ptr == e;
}

// A console number within [lo, hi] (and whole, when asked); NaN and the infinities never pass.
// `what` names the argument in the message.
double number(const std::string& token, double lo, double hi, const std::string& what, bool whole = false) {
    double d;
    // The finite test has to come before the range test: comparisons with NaN are false, so NaN
    // would count as neither below lo nor above hi.
    if (!parseDouble(token, d) || !std::isfinite(d)) fail(what + ": expected a finite number, got '" + token + "'");
    if (whole && d != std::floor(d)) fail(what + ": expected a whole number, got '" + token + "'");
    // Both ends are allowed: with limits -1 and 1, "-1" passes and "1.01" is refused.
    if (d < lo || d > hi) fail(what + ": " + token + " is outside " + detail::describeNumber(lo) + " .. " + detail::describeNumber(hi));
    return d;
}

// Axes hold -1 .. 1 (pedals, steering); the mouse axes carry a frame's movement.
constexpr double kAxisLimit = 1, kMouseAxisLimit = 1000;
// Pointer positions may lie off the screen, not absurdly far; screens up to 16K.
constexpr double kPointerLimit = 100000, kMaxScreenSide = 16384;
// Both limits are exact as doubles, so a whole number that passed the range check fits the cast to
// int.
constexpr double kIntMin = -2147483648.0, kIntMax = 2147483647.0;
// The largest finite float written as a double; a value within it cannot become infinite when cast
// to float.
constexpr double kFloatMax = 3.4028234663852886e38;

// Turns a console value into JSON for a field codec: numbers, booleans, "none", vectors
// "(1, 2, 3)" or "[1, 2, 3]", JSON text; anything else is a string (object paths, texts).
Json valueToJson(const std::string& text) {
    if (text == "none" || text == "null") return nullptr;
    if (text == "true") return true;
    if (text == "false") return false;
    double d;
    if (parseDouble(text, d)) {
        // "3" becomes a JSON integer, while "3.0" and "3e0" stay floating point, as does
        // "3000000000", which an int cannot hold. The bound is the same on both sides, so
        // -2147483648 also goes as a double.
        if (text.find_first_of(".eE") == std::string::npos && std::fabs(d) < 2147483648.0) return static_cast<int>(d);
        return d;
    }
    std::string t = text;
    // Rewrites "(1, 2, 3)" to "[1, 2, 3]" so the JSON parser can read it. The length test comes
    // first because front() and back() need a non-empty string.
    if (t.size() >= 2 && t.front() == '(' && t.back() == ')') t = "[" + t.substr(1, t.size() - 2) + "]";
    if (!t.empty() && (t.front() == '[' || t.front() == '{')) {
        try {
            return Json::parse(t);
        } catch (const Json::exception&) {
            // Not JSON after all (or a number out of range): the field codec refuses the text.
        }
    }
    return text;
}

// Joins the words from `from` up to but not including `to`, with single spaces; a range past the
// end gives an empty string. Spacing typed between unquoted words is therefore not preserved, and
// empty words at the front leave no space behind.
std::string join(const std::vector<std::string>& v, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to && i < v.size(); ++i) {
        if (!s.empty()) s += ' ';
        s += v[i];
    }
    return s;
}

// expect depends on this list: once the other operators are ruled out, its numeric comparison
// treats what remains as "~=". A new operator added here needs its own branch there.
bool isOp(const std::string& s) { return s == "==" || s == "!=" || s == "<" || s == "<=" || s == ">" || s == ">=" || s == "~="; }
} // namespace

// Splits on blanks outside quotes. A quote may open inside a word, so ab"c d"e is the single word
// "abc de", and there is no escape for a quote character. `have` remembers that a quote was seen,
// so "" yields an empty word instead of vanishing.
std::vector<std::string> tokenizeCommand(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false, have = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"') quoted = false;
            else cur += c;
            continue;
        }
        if (c == '"') {
            quoted = true;
            have = true;
            continue;
        }
        // A # starts a comment at the beginning of a word and nowhere else: `echo a#b # note`
        // gives the two words "echo" and "a#b".
        if (c == '#' && !have && cur.empty()) break; // comment
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (have || !cur.empty()) out.push_back(cur);
            cur.clear();
            have = false;
            continue;
        }
        cur += c;
    }
    if (quoted) fail("unterminated quote");
    if (have || !cur.empty()) out.push_back(cur);
    return out;
}

// Both arguments are kept as references, so the engine and the stream must outlive the console.
Console::Console(EngineCore& engine, std::ostream& out) : engine_(engine), out_(out) {}

int Console::runFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        out_ << path << ": cannot be read\n";
        return 2;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines are counted too, so the number in a message matches the line in
        // the file.
        ++n;
        int rc = runLine(line, path + ":" + std::to_string(n));
        // The first line that fails ends the file, and its code becomes the result; later lines do
        // not run.
        if (rc != 0) return rc;
        // Checked after each line, so a quit skips the rest of the file and still returns 0.
        if (engine_.quitRequested()) break;
    }
    return 0;
}

// Finds an object by path, or by "@Type" the first visited object that carries that component. It
// throws instead of returning null, so callers use the result without a check.
GameObject* Console::object(const std::string& token) {
    if (!token.empty() && token[0] == '@') {
        const ComponentType* type = TypeRegistry::instance().find(token.substr(1));
        if (!type) fail("unknown component type '" + token.substr(1) + "'");
        GameObject* found = nullptr;
        engine_.scene().visit([&](GameObject& o) {
            if (o.getComponent(type->name())) {
                // The visitor returns false on a match to end the walk there.
                found = &o;
                return false;
            }
            return true;
        });
        if (!found) fail("no object carries " + type->name());
        return found;
    }
    GameObject* o = engine_.scene().findPath(token);
    if (!o) fail("no object '" + token + "'");
    return o;
}

void Console::runFrames(int n) {
    // Quitting is tested before each frame, so a long run ends early once the engine asks to stop.
    for (int i = 0; i < n && !engine_.quitRequested(); ++i) {
        engine_.frame(kFrame);
        // Taps are released after the first frame, not after the whole run: with `run 10 frames`
        // the engine sees the key down in frame one and up in the other nine. Keys set with "down"
        // are not in this list and stay down. With zero frames the tap waits for the next run.
        for (const auto& k : heldKeys_) engine_.input().setKey(keyFromName(k), false);
        heldKeys_.clear();
        for (PadButton b : heldPadButtons_) engine_.input().setPadButton(b, false);
        heldPadButtons_.clear();
        if (releaseMouseNextFrame_) {
            engine_.input().setMouseButton(0, false);
            releaseMouseNextFrame_ = false;
        }
    }
}

// Works on the command in a[0] and reports in `used` how many words it took, counting the command
// itself. runLine uses that to reject leftover words, and expect uses it to find its operator.
std::string Console::printing(const std::vector<std::string>& a, size_t& used, std::string& value) {
    const std::string& cmd = a[0];
    auto need = [&](size_t n) {
        // n counts the arguments after the command word, hence the extra one.
        if (a.size() < n + 1) fail("'" + cmd + "' needs " + std::to_string(n) + " argument(s)");
    };
    if (cmd == "get") {
        need(3);
        used = 4;
        GameObject* o = object(a[1]);
        Component* c = o->getComponent(a[2]);
        if (!c) {
            // Tells a misspelt type from a real type this object does not carry.
            if (!TypeRegistry::instance().find(a[2])) fail("unknown component type '" + a[2] + "'");
            fail("object '" + a[1] + "' has no component " + a[2]);
        }
        // The enabled state belongs to the component and is not in its field table, so it is
        // handled before the field lookup.
        if (a[3] == "enabled") value = c->enabled() ? "true" : "false";
        else {
            const FieldInfo* f = c->type().field(a[3]);
            if (!f) fail("component " + a[2] + " has no field '" + a[3] + "'");
            value = f->print(*c);
        }
        return a[1] + " " + a[2] + " " + a[3] + " = " + value;
    }
    if (cmd == "prefs") {
        need(2);
        used = 3;
        const std::string& key = a[2];
        if (a[1] == "get") {
            // A missing key reads as the word "none", so `expect prefs get lives == none` can test
            // for absence.
            if (!engine_.prefs().hasKey(key)) value = "none";
            else {
                // A key holds one type; the other reads 0, so the non-zero one is the stored value.
                float f = engine_.prefs().getFloat(key);
                // A stored float 0.5 is printed from the first read; a stored int 7 reads as float
                // 0 and is then printed by the second. A stored zero of either type prints 0.
                value = f != 0 ? formatNumber(f) : std::to_string(engine_.prefs().getInt(key));
            }
            return key + " = " + value;
        }
        if (a[1] == "has") {
            value = engine_.prefs().hasKey(key) ? "true" : "false";
            return key + " exists = " + value;
        }
        // Plain `prefs set` is taken by runLine before it gets here; inside expect it ends in this
        // error, as it has no value to compare.
        fail("prefs get|has|set");
    }
    if (cmd == "active") {
        need(1);
        used = 2;
        // This reads activeSelf, whereas click tests activeInHierarchy, so an object that prints
        // true here can still be refused by click.
        value = object(a[1])->activeSelf() ? "true" : "false";
        return a[1] + " active = " + value;
    }
    if (cmd == "text") {
        need(1);
        used = 2;
        GameObject* o = object(a[1]);
        Text* t = o->getComponentInChildren<Text>(true);
        if (!t) fail("object '" + a[1] + "' has no text");
        value = t->text;
        return a[1] + " text = " + value;
    }
    if (cmd == "scene") {
        used = 1;
        // The value is two words, name and build index, so an expectation must give both, as in
        // `expect scene == intro 0`.
        value = engine_.loadedSceneName() + " " + std::to_string(engine_.loadedSceneIndex());
        return "scene = " + value;
    }
    if (cmd == "quality") {
        used = 1;
        // The level's name appears in the printed line but not in the value, so expect compares
        // the level as a number.
        value = std::to_string(engine_.quality().level());
        return "quality = " + value + " (" + engine_.quality().current().name + ")";
    }
    if (cmd == "focus") {
        used = 1;
        value = engine_.gui().focusDescription();
        return "focus = " + value;
    }
    if (cmd == "time") {
        used = 1;
        // The time scale is printed but left out of the value, so expect compares the time alone.
        value = formatNumber(engine_.time().time());
        return "time = " + value + " scale = " + formatNumber(engine_.time().timeScale());
    }
    fail("unknown command '" + cmd + "'");
}

// The order of branches matters: `quality` with an argument and `prefs set` change state here,
// while their other forms fall through to printing. Whatever a line did before it failed is not
// undone.
int Console::runLine(const std::string& line, const std::string& where) {
    try {
        // Inside the try because an unterminated quote is reported by throwing.
        std::vector<std::string> a = tokenizeCommand(line);
        if (a.empty()) return 0;
        const std::string& cmd = a[0];
        auto need = [&](size_t n) {
            if (a.size() < n + 1) fail("'" + cmd + "' needs " + std::to_string(n) + " argument(s)");
        };
        if (cmd == "load") {
            need(1);
            // The words are joined, so a scene name with spaces needs no quotes. A name made of
            // digits is taken as a build index: `load 2` loads the third scene in the build list.
            engine_.loadNow(join(a, 1, a.size()));
        } else if (cmd == "run") {
            need(2);
            double n;
            if (!parseDouble(a[1], n)) fail("run: expected a number of frames or seconds");
            if (a[2] == "frames" || a[2] == "frame") {
                // Written as a negated range so that NaN, which fails every comparison, is refused
                // as well.
                if (!(n >= 0 && n <= kMaxRunFrames) || n != std::floor(n))
                    fail("run: frames must be a whole number from 0 to " + formatNumber(kMaxRunFrames));
                // Equal to the general maximum until limitRun lowers it.
                if (n > maxRunFrames_) fail("run: at most " + formatNumber(maxRunFrames_) + " frames here");
                runFrames(static_cast<int>(n));
            } else if (a[2] == "s") {
                if (!(n >= 0 && n <= kMaxRunSeconds)) fail("run: seconds must be from 0 to " + formatNumber(kMaxRunSeconds));
                // Rounds to the nearest frame: 0.5 s gives 30 and 0.005 s gives 0. kFrame is a
                // float slightly above 1/60, so 0.5 divided by it falls just short of 30 and
                // truncating would lose a frame.
                const double frames = std::round(n / kFrame);
                // By default this limit is reached before the one on seconds: 200000 s passes the
                // check above but comes to about 12 million frames.
                if (frames > maxRunFrames_) fail("run: at most " + formatNumber(maxRunFrames_) + " frames here");
                runFrames(static_cast<int>(frames));
            } else fail("run <N> frames | run <S> s");
        } else if (cmd == "key") {
            need(2);
            // The last word is the action and everything between is the key's name, so names of
            // several words work unquoted.
            const std::string action = a.back();
            const std::string name = join(a, 1, a.size() - 1);
            Key k = keyFromName(name);
            if (k == Key::None) fail("unknown key '" + name + "'");
            if (action == "down") engine_.input().setKey(k, true);
            else if (action == "up") engine_.input().setKey(k, false);
            else if (action == "tap") {
                engine_.input().setKey(k, true);
                // runFrames releases it after the next frame; until then the key stays down.
                heldKeys_.push_back(name);
            } else fail("key <name> down|up|tap");
        } else if (cmd == "pad") {
            // pad <button> down|up|tap  |  pad <axis> <value>  |  pad connect|disconnect
            need(1);
            Input& in = engine_.input();
            if (a[1] == "connect" || a[1] == "disconnect") {
                in.setPadConnected(a[1] == "connect");
                if (a[1] == "disconnect") {
                    // Everything is reset on disconnect, so no axis or button stays held by a pad
                    // that is gone. Count serves as the end of both loops and, in the branches
                    // below, as the answer for an unknown name.
                    for (int i = 0; i < static_cast<int>(PadAxis::Count); ++i) in.setPadAxis(static_cast<PadAxis>(i), 0);
                    for (int i = 0; i < static_cast<int>(PadButton::Count); ++i) in.setPadButton(static_cast<PadButton>(i), false);
                }
            } else if (const PadAxis axis = padAxisFromName(a[1]); axis != PadAxis::Count) {
                need(2);
                double v;
                if (!parseDouble(a[2], v) || v < -1 || v > 1) fail("pad " + a[1] + " <value from -1 to 1>");
                // Moving an axis implies a connected pad, so a script need not connect one first;
                // buttons do the same.
                in.setPadConnected(true);
                in.setPadAxis(axis, static_cast<float>(v));
            } else if (const PadButton b = padButtonFromName(a[1]); b != PadButton::Count) {
                need(2);
                in.setPadConnected(true);
                if (a[2] == "down") in.setPadButton(b, true);
                else if (a[2] == "up") in.setPadButton(b, false);
                else if (a[2] == "tap") {
                    in.setPadButton(b, true);
                    heldPadButtons_.push_back(b);
                } else fail("pad <button> down|up|tap");
            } else fail("unknown pad button or axis '" + a[1] + "' (a b x y back start lb rb up down left right; lx ly rx ry lt rt)");
        } else if (cmd == "axis") {
            need(2);
            if (a[2] == "release" || a[2] == "none") engine_.input().clearAxisOverride(a[1]);
            else {
                // rfind at position 0 is a starts-with test. The axis name is a single word here,
                // so one with a space needs quotes: `axis "Mouse X" 250` is accepted, while 250 on
                // an axis without that prefix is refused.
                const double limit = a[1].rfind("Mouse", 0) == 0 ? kMouseAxisLimit : kAxisLimit;
                engine_.input().setAxisOverride(a[1], static_cast<float>(number(a[2], -limit, limit, "axis " + a[1])));
            }
        } else if (cmd == "mouse") {
            need(3);
            const double x = number(a[1], -kPointerLimit, kPointerLimit, "mouse x");
            const double y = number(a[2], -kPointerLimit, kPointerLimit, "mouse y");
            engine_.input().setMousePosition(Vec2(static_cast<float>(x), static_cast<float>(y)));
            // An optional last word picks the button: left (the default), right or middle.
            int button = 0;
            if (a.size() > 4) {
                if (a[4] == "right") button = 1;
                else if (a[4] == "middle") button = 2;
                else if (a[4] != "left") fail("mouse <x> <y> down|up|click|move [left|right|middle]");
            }
            if (a[3] == "down") engine_.input().setMouseButton(button, true);
            else if (a[3] == "up") engine_.input().setMouseButton(button, false);
            else if (a[3] == "click") {
                engine_.input().setMouseButton(button, true);
                // The press must last through a frame for the engine to see it, so this command
                // advances the game by 1/60 s, unlike a key tap, which waits for the next run.
                runFrames(1);
                engine_.input().setMouseButton(button, false);
            } else if (a[3] != "move") fail("mouse <x> <y> down|up|click|move [left|right|middle]");
        } else if (cmd == "screen") {
            need(2);
            const double w = number(a[1], 1, kMaxScreenSide, "screen width", true);
            const double h = number(a[2], 1, kMaxScreenSide, "screen height", true);
            engine_.setScreen({static_cast<int>(w), static_cast<int>(h)});
        } else if (cmd == "quality" && a.size() > 1) {
            double level;
            // NaN slips past the two range tests but not the last one, since it is unequal even to
            // its own floor.
            if (!parseDouble(a[1], level) || level < 0 || level > engine_.quality().count() - 1 || level != std::floor(level))
                fail("quality <0.." + std::to_string(engine_.quality().count() - 1) + ">");
            engine_.quality().setLevel(static_cast<int>(level));
        } else if (cmd == "teleport") {
            // teleport <object> <target> [height]: to the target's world position (raised by height)
            // and heading; a driving test's way of getting a car to a place.
            need(2);
            GameObject* o = object(a[1]);
            GameObject* target = object(a[2]);
            const double up = a.size() > 3 ? number(a[3], -kWorldExtent, kWorldExtent, "teleport height") : 0.0;
            Transform& t = o->transform();
            t.setPosition(target->transform().position() + Vec3(0, static_cast<float>(up), 0));
            // The target's heading is copied but its pitch and roll are not, so a tilted target
            // still leaves the object upright.
            t.setRotation(angleAxis(target->transform().eulerAngles().y, kWorldUp));
        } else if (cmd == "click") {
            need(1);
            // All remaining words form the path, so spaces need no quotes here, unlike in call,
            // set and get, where the object is one word.
            GameObject* o = object(join(a, 1, a.size()));
            Button* b = o->getComponent<Button>();
            if (!b) fail("object '" + o->path() + "' has no Button");
            // As a tap would: a button the player cannot see or press does nothing, and a script
            // that presses one has found a fault.
            if (!o->activeInHierarchy()) fail("button '" + o->path() + "' is hidden (it or a parent is inactive)");
            if (!b->enabled()) fail("button '" + o->path() + "' is disabled");
            if (!b->interactable) fail("button '" + o->path() + "' is not interactable");
            b->click();
        } else if (cmd == "call") {
            need(3);
            GameObject* o = object(a[1]);
            Component* c = o->getComponent(a[2]);
            if (!c) fail("object '" + a[1] + "' has no component " + a[2]);
            const HandlerInfo* h = c->type().handler(a[3]);
            if (!h) fail("component " + a[2] + " has no handler '" + a[3] + "'");
            HandlerArg arg;
            // Everything from the fifth word on is the argument, and it is empty when none was
            // given. A String handler accepts the empty text; the number and bool kinds refuse it.
            const std::string text = join(a, 4, a.size());
            double d;
            switch (h->arg) {
            case ArgKind::None:
                if (!text.empty()) fail(a[3] + " takes no argument");
                break;
            case ArgKind::Int:
                // This test names the expected type, and number() below then checks the range:
                // "2.5" fails here, while "3000000000" and "inf" pass and are refused there. "2.0"
                // is taken as 2.
                if (!parseDouble(text, d) || d != std::floor(d)) fail(a[3] + " takes an int");
                arg = static_cast<int>(number(text, kIntMin, kIntMax, a[3], true));
                break;
            case ArgKind::Float:
                if (!parseDouble(text, d)) fail(a[3] + " takes a float");
                arg = static_cast<float>(number(text, -kFloatMax, kFloatMax, a[3]));
                break;
            case ArgKind::Bool:
                if (text != "true" && text != "false") fail(a[3] + " takes true or false");
                arg = text == "true";
                break;
            case ArgKind::String: arg = text; break;
            }
            h->call(*c, arg);
        } else if (cmd == "set") {
            need(4);
            GameObject* o = object(a[1]);
            Component* c = o->getComponent(a[2]);
            if (!c) fail("object '" + a[1] + "' has no component " + a[2]);
            const std::string text = join(a, 4, a.size());
            if (a[3] == "enabled") {
                if (text != "true" && text != "false") fail("enabled takes true or false");
                c->setEnabled(text == "true");
            } else {
                const FieldInfo* f = c->type().field(a[3]);
                if (!f) fail("component " + a[2] + " has no field '" + a[3] + "'");
                // Gives the field codec what it needs to turn an object path into an object and to
                // reach the engine. It lives on the stack and is valid for this read alone.
                struct Ctx : FieldContext {
                    EngineCore& e;
                    explicit Ctx(EngineCore& en) : e(en) {}
                    GameObject* findObject(std::string_view p) const override { return e.scene().findPath(p); }
                    Engine& engine() const override { return e; }
                } ctx(engine_);
                try {
                    f->read(*c, valueToJson(text), ctx);
                } catch (const ContentError& e) {
                    // runLine would catch this error too, but its message would lack the field's
                    // name.
                    fail(a[3] + ": " + e.what());
                } catch (const Json::exception& e) {
                    // runLine has no handler for JSON exceptions, so one not caught here would
                    // escape the console.
                    fail(a[3] + ": " + e.what());
                }
            }
        } else if (cmd == "prefs" && a.size() > 1 && a[1] == "set") {
            need(4);
            double d;
            if (!parseDouble(a[4], d)) fail("prefs set <key> int|float <value>");
            if (a[3] == "int") {
                // The floor test refuses fractions and NaN, the range tests the infinities, so the
                // cast below has a value that fits.
                if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0) fail("not a 32-bit int: " + a[4]);
                engine_.prefs().setInt(a[2], static_cast<int32_t>(d));
            } else if (a[3] == "float") {
                // A stored float is read back as the game's state: never NaN or an infinity.
                engine_.prefs().setFloat(a[2], static_cast<float>(number(a[4], -kFloatMax, kFloatMax, "prefs set " + a[2])));
            } else fail("prefs set <key> int|float <value>");
        } else if (cmd == "screenshot") {
            need(1);
            std::string err = engine_.screenshot(join(a, 1, a.size()));
            // An empty string means the picture was taken; otherwise it holds the reason it was
            // not.
            if (!err.empty()) fail("screenshot: " + err);
            out_ << "screenshot " << join(a, 1, a.size()) << "\n";
        } else if (cmd == "expect") {
            need(3);
            // Drops the word "expect" so that printing sees the inner command as if typed alone.
            // Commands that printing does not know, such as load, therefore end as unknown.
            std::vector<std::string> rest(a.begin() + 1, a.end());
            size_t used = 0;
            std::string seen;
            std::string printed = printing(rest, used, seen);
            // For `expect get Car Body mass >= 900`, printing uses four words, so rest[4] must be
            // the operator and the value begins after it.
            if (used >= rest.size() || !isOp(rest[used])) fail("expect <command> <op> <value>");
            const std::string op = rest[used];
            // May be empty: `expect text Label ==` checks that the label shows nothing.
            const std::string want = join(rest, used + 1, rest.size());
            double x, y;
            bool ok;
            // Numbers are compared when both sides parse as numbers, so 1 equals 1.0; otherwise
            // the texts must match exactly, case included. "~=" allows a difference of 0.0001, so
            // 0.33333 ~= 0.3333 holds.
            if (parseDouble(seen, x) && parseDouble(want, y)) {
                if (op == "==") ok = x == y;
                else if (op == "!=") ok = x != y;
                else if (op == "<") ok = x < y;
                else if (op == "<=") ok = x <= y;
                else if (op == ">") ok = x > y;
                else if (op == ">=") ok = x >= y;
                else ok = std::fabs(x - y) <= 0.0001;
            } else {
                // Between texts "~=" means plain equality. The ordering operators throw, so such a
                // line returns 2 as a bad line and not 1 as a failed expectation.
                if (op == "==" || op == "~=") ok = seen == want;
                else if (op == "!=") ok = seen != want;
                else fail("'" + op + "' compares numbers; saw '" + seen + "'");
            }
            if (!ok) {
                out_ << where << ": expectation failed: " << line << "\n" << where << ": saw " << printed << "\n";
                // Returned directly and not through fail, because both the expected line and the
                // value seen have been printed already.
                return 1;
            }
        } else if (cmd == "print" || cmd == "echo") {
            out_ << join(a, 1, a.size()) << "\n";
        } else if (cmd == "quit") {
            engine_.quit();
        } else {
            size_t used = 0;
            std::string value;
            out_ << printing(a, used, value) << "\n";
            // Leftover words are noticed after the value has been printed: `time now` prints the
            // time and then fails with 2.
            if (used < a.size()) fail("unexpected '" + a[used] + "'");
        }
        out_.flush();
        return 0;
    } catch (const ConsoleError& e) {
        out_ << where << ": " << e.message << "\n";
        return e.code;
    } catch (const ContentError& e) {
        // Errors in scenes and other content arrive here, for instance from load or from frames
        // run by this line, and count as 2 like a bad line.
        out_ << where << ": " << e.what() << "\n";
        return 2;
    }
}

} // namespace rb
