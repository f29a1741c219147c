// Traffic: the traffic car templates (Resources/Traffic/<kind>BotPrefab.json) and, for the landscape,
// the waypoint network laid along the terrain generator's road centrelines (a lane each way, kept
// right, joined at the junctions, a turning circle at the dead end, limits from the bends) and the
// cars driving it, from the hand-written table assets/vehicles/traffic.json.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "scenegen/scenegen.h"

namespace rb::scenegen {

namespace {

using glm::vec2;
using glm::vec3;

constexpr float kSpacing = 12;        // metres between waypoints: the car stays inside the braking reach of 15 m
constexpr float kKeepRight = 2.2f;    // lane centre from the road's centreline
constexpr float kLateralAccel = 2.2f; // m/s^2 a car may take in a bend
constexpr float kBrakeDecel = 1.2f;   // m/s^2 the limits ease at ahead of a slower one
constexpr float kTopSpeed = 15;       // m/s on the straights
constexpr float kJunctionSpeed = 7;   // m/s through a junction
constexpr float kJunctionReach = 10;  // a road end this close to another road joins it
constexpr float kTurnRadius = 7;      // the turning circle round a dead end
constexpr float kWaypointLift = 0.5f;
constexpr float kCarLift = 0.3f; // the car settles onto its wheels from just above the road
// Counted in waypoints, not metres: at roughly 12 m apart, a turn leaves or joins the loop about
// 24 m from the junction.
constexpr int kWheelTurn = 2;
const float kHairpinCos =
    std::cos(glm::radians(115.0f)); // sharper turns are no junction turns          // waypoints before and after a junction where the turn begins

// One waypoint, already shifted from the centreline onto its lane.
struct Node {
    vec3 p{0};
    // Indices into Network::nodes rather than pointers, because that vector keeps growing while
    // junctions and turning circles are added. Where a node has a follower in its own lane, that
    // follower is the first entry and turn-offs come after it, which the heading checks in
    // buildNetwork rely on.
    std::vector<int> next;
    // Kept squared so braking is a plain sum: v^2 = u^2 + 2 * decel * distance, with no square
    // roots. Zero means no limit has been set yet, which the bend pass tests for.
    float limit = 0; // (m/s)^2
    std::string path;
};

// A run of waypoints that becomes one group in the scene. Direction is 1 or -1 for a road's two
// lanes; 0 marks turning circles and the junction bends, which lane() is not asked for and the
// bend limit pass skips.
struct Lane {
    std::string name; // "loop+" ...
    std::string road;
    int direction = 1;
    bool closed = false;
    std::vector<int> nodes;    // in driving order
    // Runs parallel to nodes. Only loopNode reads it, and only for the loop's two lanes; in the
    // direction 0 groups it is just filler of the same length.
    std::vector<int> sampleOf; // the centreline sample each node sits on
};

struct Network {
    std::vector<Node> nodes;
    std::vector<Lane> lanes;
    // Gives null when the road name or direction is unknown, which buildTraffic turns into an
    // error on the car's "road" entry.
    const Lane* lane(const std::string& road, int direction) const {
        for (const Lane& l : lanes)
            if (l.road == road && l.direction == direction) return &l;
        return nullptr;
    }
};

// Spreads points evenly along a polyline, measuring length across the ground and interpolating
// height with the rest. The step is stretched to fit a whole number of intervals: 100 m at a step
// of 12 gives round(8.33) = 8 intervals of 12.5 m. An open road returns both its ends, so 9 points
// here; a closed one returns 8, without repeating the start.
std::vector<vec3> resample(const std::vector<vec3>& pts, bool closed, float step) {
    std::vector<vec3> path = pts;
    if (closed) path.push_back(pts.front());
    std::vector<float> at(path.size(), 0.0f);
    for (size_t i = 1; i < path.size(); ++i) at[i] = at[i - 1] + glm::length(vec2(path[i].x - path[i - 1].x, path[i].z - path[i - 1].z));
    const float total = at.back();
    // At least two intervals, so even a very short open road yields three points and a lane has a
    // node before its last one to take a heading from.
    const int n = std::max(2, int(std::round(total / step)));
    std::vector<vec3> out;
    // The segment index only moves forward, since d grows with k, so the whole polyline is walked
    // once. It stops at the last segment, which keeps seg + 1 a valid index when rounding pushes d
    // past the end.
    size_t seg = 0;
    for (int k = 0; k < (closed ? n : n + 1); ++k) {
        const float d = total * float(k) / float(n);
        while (seg + 2 < path.size() && at[seg + 1] < d) ++seg;
        // Repeated points make a segment of zero length; the floor keeps the division below
        // finite.
        const float len = std::max(at[seg + 1] - at[seg], 1e-4f);
        out.push_back(glm::mix(path[seg], path[seg + 1], std::clamp((d - at[seg]) / len, 0.0f, 1.0f)));
    }
    return out;
}

// The unit vector to the right of a heading, flat on the ground: facing +Z (0,0,1) gives +X
// (1,0,0). A heading with no horizontal part has no right side, so +X stands in instead of
// dividing by zero.
vec3 rightOf(vec3 d) {
    const vec3 r(d.z, 0, -d.x);
    const float l = glm::length(r);
    return l > 1e-5f ? r / l : vec3(1, 0, 0);
}

float flatDistance(vec3 a, vec3 b) { return glm::length(vec2(a.x - b.x, a.z - b.z)); }

// Radius of the circle through three points across the ground; huge on a straight.
float bendRadius(vec3 a, vec3 b, vec3 c) {
    const vec2 p(a.x, a.z), q(b.x, b.z), r(c.x, c.z);
    // Twice the triangle's area, from the cross product. The radius is the product of the sides
    // over four times the area, hence 2 * area2 below. For (0,0), (6,0), (6,8): area2 = 48, sides
    // 6, 8 and 10, so 480 / 96 = 5.
    const float area2 = std::fabs((q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x));
    // Points in a line, or two that coincide, would divide by zero. The huge radius lets kTopSpeed
    // win when the limit is chosen.
    if (area2 < 1e-4f) return 1e6f;
    return glm::length(q - p) * glm::length(r - q) * glm::length(p - r) / (2 * area2);
}

// A plain scan over ground distance; on a tie the earlier sample wins. The list must not be empty,
// because index 0 is returned even then.
int nearestSample(const std::vector<vec3>& samples, vec3 p) {
    int best = 0;
    float bestD = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < samples.size(); ++i) {
        const float d = flatDistance(samples[i], p);
        if (d < bestD) bestD = d, best = int(i);
    }
    return best;
}

// Works in three stages whose order matters: lanes for each road first, then the junctions and
// turning circles that link lane ends, then the speed limits, which need the finished links to
// look ahead along. Bad layouts end in an InputError naming the layout file.
Network buildNetwork(const formats::LandscapeLayout& l, const std::string& layoutFile) {
    Network net;
    const formats::LayoutRoad* loop = nullptr;
    // With several closed roads the last one in the list becomes the loop. The others still get
    // two lanes, but the junction stage skips closed roads, so nothing connects them to it.
    for (const formats::LayoutRoad& r : l.roads)
        if (r.closed) loop = &r;
    if (!loop) throw InputError(layoutFile + ": roads has no closed road for the traffic's loop");
    const std::vector<vec3> loopSamples = resample(loop->points, true, kSpacing);

    std::map<std::string, std::vector<vec3>> samplesOf;
    for (const formats::LayoutRoad& r : l.roads) {
        if (r.points.size() < 2) throw InputError(layoutFile + ": roads." + r.name + " has fewer than two points");
        std::vector<vec3> s = resample(r.points, r.closed, kSpacing);
        // Only samples within one spacing of the road's own end are dropped, so a road that runs
        // on beside the loop is not eaten away. Stopping at three samples leaves enough of the
        // lane to measure headings at both ends.
        if (!r.closed) {
            // The ends that meet the loop start a little way in, clear of the loop's own lanes.
            auto onLoop = [&](vec3 p) { return flatDistance(loopSamples[size_t(nearestSample(loopSamples, p))], p) < kJunctionReach; };
            while (s.size() > 3 && onLoop(s.front()) && flatDistance(s.front(), r.points.front()) < kSpacing) s.erase(s.begin());
            while (s.size() > 3 && onLoop(s.back()) && flatDistance(s.back(), r.points.back()) < kSpacing) s.pop_back();
        }
        samplesOf[r.name] = s;
        for (int dir : {1, -1}) {
            Lane lane;
            lane.name = r.name + (dir > 0 ? "+" : "-");
            lane.road = r.name;
            lane.direction = dir;
            lane.closed = r.closed;
            const int n = int(s.size());
            for (int i = 0; i < n; ++i) {
                // The opposite lane walks the same samples backwards: with five samples its first
                // node sits on sample 4 and its last on sample 0.
                const int k = dir > 0 ? i : n - 1 - i;
                // The neighbours on either side give the direction of the road here. A closed road
                // wraps round; at an open end the index is clamped, so the direction comes from
                // the one neighbour there is.
                const vec3 before = s[size_t(r.closed ? (k + n - 1) % n : std::max(k - 1, 0))];
                const vec3 after = s[size_t(r.closed ? (k + 1) % n : std::min(k + 1, n - 1))];
                Node node;
                // Multiplying by dir turns the heading round for the opposite lane, so its right
                // is the other side of the road. Each lane sits 2.2 m off the centreline, 4.4 m
                // from its partner.
                node.p = s[size_t(k)] + rightOf((after - before) * float(dir)) * kKeepRight;
                char name[32];
                std::snprintf(name, sizeof name, "W%03d", i);
                // Must match the object tree that buildTraffic makes: a group named after the
                // lane, holding a waypoint named by the last part of this path. Links between
                // waypoints and the cars' targets refer to it as text.
                node.path = "TrafficWaypoints/" + lane.name + "/" + name;
                lane.nodes.push_back(int(net.nodes.size()));
                lane.sampleOf.push_back(k);
                net.nodes.push_back(node);
            }
            // On an open road the last node is left without a follower here; the junction stage
            // gives it one, either onto the loop or round the turning circle.
            for (size_t i = 0; i + 1 < lane.nodes.size(); ++i) net.nodes[size_t(lane.nodes[i])].next.push_back(lane.nodes[i + 1]);
            if (r.closed) net.nodes[size_t(lane.nodes.back())].next.push_back(lane.nodes.front());
            net.lanes.push_back(lane);
        }
    }

    // Junctions: each end of an open road either meets the loop or is a dead end with a turning circle.
    const Lane& loopF = *net.lane(loop->name, 1);
    const Lane& loopB = *net.lane(loop->name, -1);
    const int m = int(loopSamples.size());
    // Finds the node of a loop lane that sits on a given centreline sample, wrapping numbers
    // outside the loop: with m = 40, sample -2 becomes 38. The search through sampleOf is needed
    // because the backward lane stores its samples in reverse order.
    auto loopNode = [&](const Lane& lane, int sample) {
        sample = ((sample % m) + m) % m;
        for (size_t i = 0; i < lane.sampleOf.size(); ++i)
            if (lane.sampleOf[i] == sample) return lane.nodes[i];
        return lane.nodes.front();
    };
    // A bend of two waypoints from one lane's node to another's, round the junction point.
    Lane links;
    links.name = "junctions";
    // Neighbours in this group belong to unrelated turns, so a bend radius taken across them would
    // mean nothing; direction 0 keeps them out of that pass.
    links.direction = 0;
    // Adds two nodes on a quadratic curve from one lane to the other, with the junction point
    // pulling the curve towards it. At t = 1/3 the weights are 4/9 of the start, 4/9 of the corner
    // and 1/9 of the end. The nodes are linked to each other and on to the target; the caller
    // still has to link the start to the returned id.
    auto bend = [&](int from, int to, vec3 corner) {
        // Copies, not references: the push_back calls below can move the nodes in memory.
        const vec3 a = net.nodes[size_t(from)].p, b = net.nodes[size_t(to)].p;
        int first = -1, previous = -1;
        for (float t : {1.0f / 3.0f, 2.0f / 3.0f}) {
            Node node;
            node.p = (1 - t) * (1 - t) * a + 2 * (1 - t) * t * corner + t * t * b;
            char name[32];
            // Numbered across the whole landscape rather than per junction, since these nodes
            // share one group and need distinct paths.
            std::snprintf(name, sizeof name, "J%03d", int(links.nodes.size()));
            node.path = "TrafficWaypoints/junctions/" + std::string(name);
            node.limit = kJunctionSpeed * kJunctionSpeed;
            const int id = int(net.nodes.size());
            net.nodes.push_back(node);
            if (previous >= 0) net.nodes[size_t(previous)].next = {id};
            else first = id;
            links.nodes.push_back(id);
            links.sampleOf.push_back(0);
            previous = id;
        }
        net.nodes[size_t(previous)].next = {to};
        return first;
    };
    for (const formats::LayoutRoad& r : l.roads) {
        if (r.closed) continue;
        const Lane& up = *net.lane(r.name, 1);
        const Lane& down = *net.lane(r.name, -1);
        // End 0 is the road's first point, end 1 its last.
        for (int end : {0, 1}) {
            const vec3 e = end == 0 ? r.points.front() : r.points.back();
            // The lane that drives away from this end starts here, and the lane that drives
            // towards it finishes here. At the first point these are the forward and backward
            // lanes; at the last point they swap.
            const int leaving = end == 0 ? up.nodes.front() : down.nodes.front();
            const int arriving = end == 0 ? down.nodes.back() : up.nodes.back();
            // Measured from the road's original end, not from the trimmed samples, which may
            // already have been cut back from the loop.
            const int j = nearestSample(loopSamples, e);
            if (flatDistance(loopSamples[size_t(j)], e) < kJunctionReach) {
                // Turning off: from either loop lane a little before the junction; joining: onto
                // either loop lane a little after it; each turn a bend round the junction. A turn
                // back on itself (a hairpin no car takes at a junction) is left out.
                const vec3 corner = loopSamples[size_t(j)];
                // The forward lane runs with rising sample numbers, so "before the junction" is j
                // - 2 for it and j + 2 for the backward lane; joining is the mirror of that. With
                // j = 1 on a loop of 40, the forward lane is left at sample 39 and joined at
                // sample 3.
                const int offF = loopNode(loopF, j - kWheelTurn), offB = loopNode(loopB, j + kWheelTurn);
                const int onF = loopNode(loopF, j + kWheelTurn), onB = loopNode(loopB, j - kWheelTurn);
                // Unit direction across the ground. The two nodes must differ in plan, or there is
                // nothing to normalise.
                auto heading = [&](int from, int to) {
                    vec3 d = net.nodes[size_t(to)].p - net.nodes[size_t(from)].p;
                    d.y = 0;
                    return glm::normalize(d);
                };
                // The dot product of two unit headings is the cosine of the turn. Straight on
                // gives 1 and a right angle 0, both above the threshold of about -0.42; turning
                // right back gives -1 and is refused.
                auto turnable = [&](vec3 in, vec3 out) { return glm::dot(in, out) > kHairpinCos; };
                const int afterLeaving = net.nodes[size_t(leaving)].next.front();
                const Lane& arrivingLane = end == 0 ? down : up;
                // The direction of the last stretch into the junction, taken from the arriving
                // lane's last two nodes.
                const vec3 in = heading(arrivingLane.nodes[arrivingLane.nodes.size() - 2], arriving);
                const vec3 out = heading(leaving, afterLeaving);
                std::vector<int> joins;
                for (int on : {onF, onB})
                    if (turnable(in, heading(on, net.nodes[size_t(on)].next.front()))) joins.push_back(bend(arriving, on, corner));
                // Without a lane to join, a car reaching this end would have no next waypoint.
                if (joins.empty()) throw InputError(layoutFile + ": roads." + r.name + " meets the loop where no lane can be joined");
                net.nodes[size_t(arriving)].next = joins;
                int turns = 0;
                for (int off : {offF, offB}) {
                    const std::vector<int> ahead = net.nodes[size_t(off)].next;
                    // The first follower is the way on along the loop, so this compares the car's
                    // course on the loop with the side road's first stretch.
                    if (!turnable(heading(off, ahead.front()), out)) continue;
                    net.nodes[size_t(off)].next.push_back(bend(off, leaving, corner));
                    // The limit belongs to the node, so cars that stay on the loop also slow to 7
                    // m/s here.
                    net.nodes[size_t(off)].limit = kJunctionSpeed * kJunctionSpeed;
                    ++turns;
                }
                // The opposite check to the one above: no car on the loop could enter the road
                // from this end.
                if (turns == 0) throw InputError(layoutFile + ": roads." + r.name + " leaves the loop where no lane can turn into it");
                for (int k : {leaving, arriving}) net.nodes[size_t(k)].limit = kJunctionSpeed * kJunctionSpeed;
                continue;
            }
            // A dead end: round a circle beyond it and back down the other lane.
            const Lane& in = end == 0 ? down : up;
            // The heading out of the road comes from the last two nodes of the arriving lane and
            // is flattened, so the circle's centre is not pushed up or down by a slope.
            const vec3 last = net.nodes[size_t(in.nodes.back())].p;
            const vec3 before = net.nodes[size_t(in.nodes[in.nodes.size() - 2])].p;
            vec3 ahead = last - before;
            ahead.y = 0;
            ahead = glm::normalize(ahead);
            const vec3 centre = e + ahead * 2.0f;
            // Angles are taken as atan2(x, z) to match the sin for x and cos for z used below.
            // This one points from the centre back to the road's end.
            const float a0 = std::atan2(e.x - centre.x, e.z - centre.z);
            Lane turn;
            turn.name = r.name + "Turn";
            turn.road = r.name;
            turn.direction = 0;
            int previous = arriving;
            constexpr int kCircle = 8;
            // Starts at 1 because step 0 would lie back towards the road, between the two lanes.
            // That leaves seven nodes, T1 to T7, 45 degrees apart.
            for (int i = 1; i < kCircle; ++i) {
                // The angle falls, so the car goes out on its own right and comes back on the
                // left. With the road ending towards +Z, a0 is 180 degrees: T1 at 135 is near and
                // to the right, T4 at 0 is the far point, T7 at -135 is near and to the left,
                // beside the lane leading back.
                const float a = a0 - 6.2831853f * float(i) / float(kCircle);
                Node node;
                node.p = centre + vec3(std::sin(a), 0, std::cos(a)) * kTurnRadius;
                // The circle is level at the height of the road's end; the terrain around it is
                // not sampled.
                node.p.y = e.y;
                char name[32];
                std::snprintf(name, sizeof name, "T%d", i);
                node.path = "TrafficWaypoints/" + turn.name + "/" + name;
                // Set directly from v^2 = a * r, 2.2 * 7 = 15.4 or about 3.9 m/s, because the bend
                // pass leaves direction 0 groups alone.
                node.limit = kLateralAccel * kTurnRadius;
                const int id = int(net.nodes.size());
                net.nodes.push_back(node);
                net.nodes[size_t(previous)].next = {id};
                turn.nodes.push_back(id);
                turn.sampleOf.push_back(i);
                previous = id;
            }
            net.nodes[size_t(previous)].next = {leaving};
            net.lanes.push_back(turn);
        }
    }
    // Added only now, since this stores a copy and bend() was still filling the list until the
    // last junction.
    net.lanes.push_back(links);

    // Limits: from each bend's radius, then eased so a car slows in time for the slower one ahead.
    for (const Lane& lane : net.lanes) {
        if (lane.direction == 0) continue;
        const int n = int(lane.nodes.size());
        for (int i = 0; i < n; ++i) {
            // Reads past the ends of the lane: a closed lane wraps round, an open one repeats its
            // end node. A repeated node makes the triangle flat, so bendRadius treats the spot as
            // straight.
            auto at = [&](int k) -> vec3 {
                if (lane.closed) return net.nodes[size_t(lane.nodes[size_t(((k % n) + n) % n)])].p;
                return net.nodes[size_t(lane.nodes[size_t(std::clamp(k, 0, n - 1))])].p;
            };
            // The wide span of two nodes each way sees a long curve, the narrow span a single
            // sharp kink; the tighter of the two decides.
            const float radius = std::min(bendRadius(at(i - 2), at(i), at(i + 2)), bendRadius(at(i - 1), at(i), at(i + 1)));
            // A radius of 50 m gives 2.2 * 50 = 110, about 10.5 m/s. From roughly 102 m upwards
            // the cap of 225, or 15 m/s, takes over.
            float limit = std::min(kTopSpeed * kTopSpeed, kLateralAccel * radius);
            Node& node = net.nodes[size_t(lane.nodes[size_t(i)])];
            // Keeps a junction limit that is already lower than what the bend would allow.
            node.limit = node.limit > 0 ? std::min(node.limit, limit) : limit;
        }
    }
    // Walking backwards suits the lanes, whose followers mostly have higher indices, so one pass
    // carries a slow spot back along a whole lane. Further passes are for links that lead to lower
    // indices, such as the loop's closing link or a bend that joins a lane.
    for (int pass = 0; pass < 4; ++pass)
        for (size_t i = net.nodes.size(); i-- > 0;) {
            Node& node = net.nodes[i];
            for (int s : node.next) {
                const Node& ahead = net.nodes[size_t(s)];
                // With 49 allowed 12 m ahead, this node gets at most 49 + 2 * 1.2 * 12 = 77.8,
                // about 8.8 m/s. The minimum means a limit can only fall, so repeating the pass
                // does no harm.
                node.limit = std::min(node.limit, ahead.limit + 2 * kBrakeDecel * flatDistance(node.p, ahead.p));
            }
        }
    return net;
}

// ---------------------------------------------------------------------------------------------
// [Cars]
// ---------------------------------------------------------------------------------------------

struct Kind {
    std::string name; // "pickup"
    // Borrowed from Content, not owned, so the sidecar has to stay in place for as long as the
    // kinds are in use.
    const formats::VehicleSidecar* car = nullptr;
    std::string where; // sidecar file, for errors
    // Copied key by key onto the component in carTree, so the keys must be the script's own field
    // names.
    Json bot;          // the drivetrain fields of carBotScript
    std::string engineSound;
    std::string paint, marker;
    float gripScale = 1, spring = 0, damper = 0, wheelMass = 20;
    bool sirens = false;
    bool allWheelDrive = false; // drive every wheel whatever the sidecar says
    std::string wheelStandIn;   // far-away wheel when the sidecar's wheel has none of its own
};

// Reads and checks one entry of the kinds table together with its sidecar, before a car is built
// from it. carTree leans on these checks and does not repeat them.
Kind readKind(const std::string& name, const Input& t, float gripScale, Content& content, Materials& materials) {
    Kind k;
    k.name = name;
    const std::string sidecar = t.text("sidecar");
    k.car = &content.sidecar(sidecar);
    k.where = content.generated(sidecar);
    if (k.car->mass <= 0 || k.car->wheelRadius <= 0 || k.car->suspensionTravel <= 0)
        throw InputError(k.where + ": mass, wheelRadius and suspensionTravel must be positive");
    // carTree follows the pointer returned for each of these four wheels without testing it.
    for (const char* w : {"FL", "FR", "RL", "RR"})
        if (!k.car->wheel(w)) throw InputError(k.where + ": wheels has no \"" + std::string(w) + "\" wheel");
    k.engineSound = t.text("engineSound");
    k.gripScale = gripScale;
    k.spring = t.number("spring", 1000, 1000000);
    k.damper = t.number("damper", 0, 200000);
    k.wheelMass = t.number("wheelMass", 1, 200);
    k.sirens = t.has("sirens") && t["sirens"].json().get<bool>();
    k.allWheelDrive = t.has("allWheelDrive") && t["allWheelDrive"].json().get<bool>();
    if (t.has("wheelStandIn")) k.wheelStandIn = t.text("wheelStandIn");

    const std::vector<float> gears = t.numbers("gearRatio", 1, 10);
    Json ratios = Json::array();
    for (float g : gears) {
        // Written as !(g > 0) so that a NaN is refused along with zero and negative ratios.
        if (!(g > 0)) t["gearRatio"].fail("must be positive: a zero ratio cannot drive");
        ratios.push_back(num(g));
    }
    k.bot["gearRatio"] = ratios;
    const float maxT = t.number("maxEngineTorque", 1, 20000), minT = t.number("minEngineTorque", 1, 20000);
    // Each number has passed its own range check, but that does not stop the pair from being the
    // wrong way round.
    if (minT > maxT) t.fail("needs minEngineTorque <= maxEngineTorque");
    k.bot["maxEngineTorque"] = num(maxT);
    k.bot["minEngineTorque"] = num(minT);
    k.bot["maxBrake"] = num(t.number("maxBrake", 0, 100000));
    k.bot["minBrake"] = num(t.number("minBrake", 0, 10000));
    const float maxS = t.number("maxSteer", 1, 60), minS = t.number("minSteer", 0, 60);
    if (minS > maxS) t.fail("needs minSteer <= maxSteer");
    k.bot["maxSteer"] = num(maxS);
    k.bot["minSteer"] = num(minS);

    // Grip floors at speed: the tyres keep this much of their grip however fast the car goes.
    k.bot["frictionForwardMinValue"] = num(t.number("frictionForwardMinValue", 0, 300));
    k.bot["frictionSidewaysMinValue"] = num(t.number("frictionSidewaysMinValue", 0, 300));

    const std::vector<float> c = t.numbers("mapColor", 3, 3);
    k.marker = materials.add("map_marker_" + name, "Unlit/Color", Json::object({{"_Color", vec(glm::vec4(c[0], c[1], c[2], 1))}}));
    Json paint = Json::object();
    paint["_Color"] = vec(glm::vec4(k.car->paintColor, 1));
    // The second colour is the paint at 35 percent: a channel of 0.8 becomes 0.28.
    paint["_BackColor"] = vec(glm::vec4(k.car->paintColor * 0.35f, 1));
    paint["_MainTex"] = assetPath(k.car->paintTexture);
    paint["_Reflection"] = 0.3;
    paint["_Glossiness"] = 0.65;
    // The jeeps' paint shader: the same blurred reflection of the sky and hills around the player,
    // and one program fewer for the driver to hold than a paint of the traffic's own.
    k.paint = materials.add(k.car->name + "_bot_paint", "Shaders/reflective_paint", paint);
    return k;
}

// The same four names that readKind requires. They also build the node names WheelFL, ModelFL and
// so on, which the references in carTree point at.
const char* const kWheels[] = {"FL", "FR", "RL", "RR"};

// The car's object tree; references inside it start with `prefix` ("" in a template, the car's
// own path in the scene, where references are looked up from the scene's roots).
Json carTree(const Kind& k, const std::string& name, const std::string& prefix, Content& content, Materials& materials) {
    const formats::VehicleSidecar& car = *k.car;
    Json root = node(name);
    root["layer"] = "Car";

    glm::vec3 com = car.centreOfMass;
    // Only ever lowers the point: with a wheel radius of 0.4, a height of 0.9 comes down to 0.45,
    // while 0.3 stays as it is.
    com.y = std::min(com.y, car.wheelRadius + 0.05f); // engine, axles and frame carry the weight low: no roll-overs in the bends

    Json body = component("Rigidbody");
    body["mass"] = num(car.mass);
    body["drag"] = 0.02;
    body["angularDrag"] = 0.1;
    body["interpolation"] = "interpolate";
    addComponent(root, body);
    Json box = component("BoxCollider");
    box["center"] = vec(car.collisionCentre);
    box["size"] = vec(car.collisionSize);
    addComponent(root, box);

    // The engine, heard from a few metres and fading out over a hundred.
    Json sound = component("AudioSource");
    sound["clip"] = k.engineSound;
    sound["loop"] = true;
    sound["playOnAwake"] = true;
    sound["spatialBlend"] = 1;
    sound["volume"] = 0.7;
    sound["minDistance"] = 6;
    sound["maxDistance"] = 140;
    addComponent(root, sound);

    Json bot = component("carBotScript");
    // Lists of paths to the wheel collider nodes created further down, so the names must stay the
    // same in both places. A wheel can appear in more than one list.
    Json all = Json::array(), driven = Json::array(), steered = Json::array();
    for (const char* w : kWheels) {
        const formats::VehicleWheel* wheel = car.wheel(w);
        all.push_back(prefix + "Wheel" + w);
        if (wheel->driven || k.allWheelDrive) driven.push_back(prefix + "Wheel" + w);
        if (wheel->steered) steered.push_back(prefix + "Wheel" + w);
    }
    if (driven.empty() || steered.empty()) throw InputError(k.where + ": wheels: a traffic car needs driven and steered wheels");
    bot["wColDrive"] = driven;
    bot["wColSteer"] = steered;
    bot["wColAll"] = all;
    bot["COM"] = prefix + "COM";
    bot["PoV"] = prefix + "PoV";
    for (auto it = k.bot.begin(); it != k.bot.end(); ++it) bot[it.key()] = *it;
    addComponent(root, bot);

    // Dents where the car is hit, kept (nobody repairs a traffic car), as on the jeeps.
    Json damage = component("CarDamageCharp");
    damage["minForce"] = 4;
    damage["multiplier"] = 0.08;
    damage["deformRadius"] = 0.8;
    damage["deformNoise"] = 0.005;
    damage["deformNodeRadius"] = 0.6;
    damage["maxDeform"] = 0.18;
    damage["DeformMeshes"] = Json::array({prefix + "Body"});
    addComponent(root, damage);

    const std::string bodyMesh = assetPath(car.bodyMesh), wheelMesh = assetPath(car.wheelMesh);
    Json bodyNode = node("Body");
    bodyNode["layer"] = "Car";
    Json filter = component("MeshFilter");
    filter["mesh"] = bodyMesh;
    // The simpler mesh is optional; without the file the component names just the full one.
    if (content.assetExists(bodyMesh + "_lod1", {".rbmesh"})) {
        filter["lodMeshes"] = Json::array({bodyMesh + "_lod1"});
        filter["lodDistances"] = Json::array({25});
    }
    addComponent(bodyNode, filter);
    Json renderer = component("MeshRenderer");
    renderer["materials"] = materials.forMesh(bodyMesh, content.mesh(bodyMesh), {{"paint", k.paint}});
    addComponent(bodyNode, renderer);
    addChild(root, bodyNode);

    Json comNode = node("COM");
    comNode["position"] = vec(com);
    addChild(root, comNode);
    Json pov = node("PoV");
    // The sidecar's on-board camera anchor if it has one, otherwise a point 1.5 m above the car's
    // origin.
    pov["position"] = vec(car.anchors.count("Main_Camera_OnBoard") ? car.anchors.at("Main_Camera_OnBoard").position : glm::vec3(0, 1.5f, 0));
    addChild(root, pov);

    // The collider is mounted half the travel above the modelled wheel centre, and the spring's
    // targetPosition of 0.5 aims for the middle of the travel. With 0.3 m of travel it sits 0.15 m
    // high and the wheel settles 0.15 m down, back where the model has it.
    const float rest = car.suspensionTravel * 0.5f;
    for (const char* w : kWheels) {
        const formats::VehicleWheel* wheel = car.wheel(w);
        Json n = node(std::string("Wheel") + w);
        n["layer"] = "Car";
        n["position"] = vec(wheel->centre + glm::vec3(0, rest, 0));
        Json wc = component("WheelCollider");
        wc["radius"] = num(car.wheelRadius);
        wc["mass"] = num(k.wheelMass);
        wc["suspensionDistance"] = num(car.suspensionTravel);
        wc["forceAppPointDistance"] = 0.1;
        wc["suspensionSpring"] = Json::object({{"spring", num(k.spring)}, {"damper", num(k.damper)}, {"targetPosition", 0.5}});
        wc["gripScale"] = num(k.gripScale);
        addComponent(n, wc);
        addChild(root, n);
    }
    const Json wheelMaterials = materials.forMesh(wheelMesh, content.mesh(wheelMesh));
    // The visible wheels are separate nodes from the colliders, each tied to its collider by path
    // through WheelVisual.
    for (const char* w : kWheels) {
        const formats::VehicleWheel* wheel = car.wheel(w);
        Json pivot = node(std::string("Model") + w);
        pivot["layer"] = "Car";
        pivot["position"] = vec(wheel->centre);
        Json follow = component("WheelVisual");
        follow["wheel"] = prefix + "Wheel" + w;
        addComponent(pivot, follow);
        Json tyre = node("Tyre");
        tyre["layer"] = "Car";
        // One mesh serves both sides: wheels at negative x are turned half round. The turn sits on
        // the Tyre child, which leaves the pivot's own rotation free.
        if (wheel->centre.x < 0) tyre["euler"] = vec(glm::vec3(0, 180, 0));
        Json tf = component("MeshFilter");
        tf["mesh"] = wheelMesh;
        const std::string farWheel = k.wheelStandIn.empty() ? wheelMesh + "_lod1" : k.wheelStandIn;
        if (content.assetExists(farWheel, {".rbmesh"})) {
            tf["lodMeshes"] = Json::array({farWheel});
            tf["lodDistances"] = Json::array({9});
            // Plain rings from 40 m: a wheel a few pixels across.
            const std::string ringWheel = farWheel.substr(0, farWheel.rfind("_lod")) + "_lod2";
            if (farWheel.rfind("_lod") != std::string::npos && content.assetExists(ringWheel, {".rbmesh"})) {
                tf["lodMeshes"].push_back(ringWheel);
                tf["lodDistances"].push_back(40);
            }
        }
        addComponent(tyre, tf);
        Json tr = component("MeshRenderer");
        tr["materials"] = wheelMaterials;
        tr["castShadows"] = false; // the body's shadow carries the car; four more casters cost more than they show
        addComponent(tyre, tr);
        addChild(pivot, tyre);
        addChild(root, pivot);
    }

    if (k.sirens) {
        // Two lamps over the light bar, red and blue, blinking out of step.
        const float roof = car.collisionCentre.y + car.collisionSize.y * 0.5f;
        // The lamps stand half a metre ahead of the on-board camera, or of the car's origin when
        // the sidecar has no such anchor.
        const float cabZ = car.anchors.count("Main_Camera_OnBoard") ? car.anchors.at("Main_Camera_OnBoard").position.z : 0.0f;
        // The red lamp's cycle is 0.1 + 0.1 = 0.2 s and the blue one's 0.14 + 0.16 = 0.3 s, so
        // their cycles line up only every 0.6 s.
        struct Lamp {
            const char* name;
            float side, on, off;
            const char* material;
        } lamps[] = {{"SirenRed", -1, 0.1f, 0.1f, "siren_red"}, {"SirenBlue", 1, 0.14f, 0.16f, "siren_blue"}};
        // These names must match the material column of the table above, from which the lamps'
        // "Materials/" references are put together.
        materials.add("siren_red", "Unlit/Color", Json::object({{"_Color", vec(glm::vec4(1.0f, 0.12f, 0.06f, 1))}}));
        materials.add("siren_blue", "Unlit/Color", Json::object({{"_Color", vec(glm::vec4(0.2f, 0.4f, 1.0f, 1))}}));
        const formats::MeshData& lampMesh = content.mesh("Meshes/siren_lamp");
        for (const Lamp& lamp : lamps) {
            Json n = node(lamp.name);
            n["layer"] = "Car";
            n["position"] = vec(glm::vec3(lamp.side * 0.42f, roof + 0.02f, cabZ + 0.5f));
            n["scale"] = 0.55;
            Json lf = component("MeshFilter");
            lf["mesh"] = "Meshes/siren_lamp";
            addComponent(n, lf);
            Json lr = component("MeshRenderer");
            lr["materials"] = materials.forMesh("Meshes/siren_lamp", lampMesh, {{"siren", "Materials/" + std::string(lamp.material)}});
            lr["castShadows"] = false;
            addComponent(n, lr);
            Json s = component("sirenLightScript");
            s["lightTime"] = num(lamp.on);
            s["stopTime"] = num(lamp.off);
            addComponent(n, s);
            addChild(root, n);
        }
    }

    // The map marker floats 1 m above the top of the collision box: a box centred at 1.0 and 1.6
    // high puts it at 2.8.
    addChild(root, mapMarker(car.collisionCentre.y + car.collisionSize.y * 0.5f + 1.0f, 9, k.marker));
    addVehicleDamage(root, prefix, false); // dents in the body, drag in mud and snow
    return root;
}

std::string capitalised(std::string s) {
    // The cast matters because toupper is undefined for a negative char, which a byte outside
    // ASCII can be.
    if (!s.empty()) s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

} // namespace

// Kinds are read first, since both the templates and the placed cars are built from them. The
// network follows, because waypoints and cars refer to its paths. The result holds three separate
// pieces: templates, the waypoint tree and the car tree.
TrafficContent buildTraffic(const Input& tuning, Content& content, Materials& materials) {
    TrafficContent out;
    const float gripScale = tuning.number("gripScale", 1e-5f, 10);
    std::vector<Kind> kinds;
    const Input kindTable = tuning["kinds"];
    for (const std::string& name : kindTable.keys()) kinds.push_back(readKind(name, kindTable[name], gripScale, content, materials));
    // A template is its own root, so the references inside it take no prefix.
    for (const Kind& k : kinds)
        out.templates.push_back({"Resources/Traffic/" + k.name + "BotPrefab.json", carTree(k, k.name + "Bot", "", content, materials)});

    const std::string layoutFile = content.generated("Terrain/landscape_layout.json");
    const Network net = buildNetwork(content.layout(), layoutFile);

    // Waypoints, one group per lane.
    Json groups = node("TrafficWaypoints");
    // Covers the turning circles and junction bends as well as the road lanes, so each path used
    // as a next target has an object behind it.
    for (const Lane& lane : net.lanes) {
        Json g = node(lane.name);
        addComponent(g, component("wayScript"));
        for (int id : lane.nodes) {
            const Node& n = net.nodes[size_t(id)];
            // The part of the path after the last slash, for example W012; the group around it
            // supplies the rest.
            Json w = node(n.path.substr(n.path.rfind('/') + 1));
            w["position"] = vec(n.p + vec3(0, kWaypointLift, 0));
            Json wp = component("wayPointScript");
            // Still the squared limit: a straight at 15 m/s is written as 225.
            wp["speed"] = num(n.limit);
            Json next = Json::array();
            for (int s : n.next) next.push_back(net.nodes[size_t(s)].path);
            wp["nextTargets"] = next;
            addComponent(w, wp);
            addChild(g, w);
        }
        if (lane.closed) {
            // The lap's check points: every tenth waypoint of a looping lane.
            Json cp = component("checkPointScript");
            Json points = Json::array();
            // A lane of 35 waypoints gives numbers 0, 10, 20 and 30; the first one is included
            // whatever the length.
            for (size_t i = 0; i < lane.nodes.size(); i += 10) points.push_back(net.nodes[size_t(lane.nodes[i])].path);
            cp["checkPoints"] = points;
            addComponent(g, cp);
        }
        addChild(groups, g);
    }
    out.waypoints = groups;

    // The cars, each on its lane at its share of the road, facing the next waypoint.
    Json cars = node("Traffic");
    const Input list = tuning["cars"];
    // Numbers the cars of each kind from 1, so the names, and the paths built on them, differ
    // within a kind: TrafficPickup1, TrafficPickup2.
    std::map<std::string, int> counts;
    for (size_t i = 0; i < list.size(); ++i) {
        const Input c = list.at(i);
        const std::string kindName = c.text("kind");
        auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const Kind& k) { return k.name == kindName; });
        if (kind == kinds.end()) c["kind"].fail("is not one of the kinds");
        const int direction = c.integer("direction");
        if (direction != 1 && direction != -1) c["direction"].fail("must be 1 (along the road) or -1");
        const Lane* lane = net.lane(c.text("road"), direction);
        if (!lane) c["road"].fail("is not a road of the layout");
        const float share = c.number("at", 0, 1);
        const std::string mode = c.text("mode");
        if (mode != "route" && mode != "random") c["mode"].fail("must be \"route\" or \"random\"");
        // A route is the lane's whole list of waypoints driven as a lap, which needs the last one
        // to lead back to the first.
        if (mode == "route" && !lane->closed) c["mode"].fail("a route car needs a looping road");

        const int n = int(lane->nodes.size());
        // Stops at the last node but one so that at + 1 exists. With 40 nodes, a share of 0.5
        // gives node 20, and a share of 1 gives 38 rather than 40.
        const int at = std::min(n - 2, int(share * float(n)));
        const Node& here = net.nodes[size_t(lane->nodes[size_t(at)])];
        const Node& ahead = net.nodes[size_t(lane->nodes[size_t(at + 1)])];
        const std::string name = "Traffic" + capitalised(kindName) + std::to_string(++counts[kindName]);
        // The prefix repeats the car's place in the scene, under the "Traffic" node made above; a
        // change to either name has to be made in both.
        Json car = carTree(*kind, name, "Traffic/" + name + "/", content, materials);
        car["position"] = vec(here.p + vec3(0, kCarLift, 0));
        // Yaw measured from +Z towards +X: a next waypoint straight along +X gives 90 degrees.
        // Pitch and roll stay zero even on a slope.
        car["euler"] = vec(glm::vec3(0, wrapDegrees(glm::degrees(std::atan2(ahead.p.x - here.p.x, ahead.p.z - here.p.z))), 0));
        Json* bot = findComponent(car, "carBotScript");
        // A route car gets the full lap and an index into it, which works because the list keeps
        // the lane's own order. A random car gets only its first waypoint and goes on from there
        // through the links between waypoints.
        if (mode == "route") {
            Json route = Json::array();
            for (int id : lane->nodes) route.push_back(net.nodes[size_t(id)].path);
            (*bot)["target"] = route;
            (*bot)["currentWaypoint"] = at + 1;
        } else {
            (*bot)["randomTargets"] = true;
            (*bot)["randomTarget"] = ahead.path;
        }
        // Set here and not in carTree, so the templates do not name a camera. Cars without sirens
        // have no such component and are left unchanged.
        for (Json& child : car["children"])
            if (Json* lamp = findComponent(child, "sirenLightScript")) (*lamp)["camera"] = "Main Camera";
        // Points at the same first waypoint as the driving script, in both modes.
        Json parent = component("carParentScript");
        parent["target"] = ahead.path;
        addComponent(car, parent);
        addChild(cars, car);
    }
    out.cars = cars;
    return out;
}

} // namespace rb::scenegen
