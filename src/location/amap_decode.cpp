/*
 * Turns the JSON text of AMap answers into records, or returns a text that says what did not fit.
 * Reader walks one object through chained calls; small functions such as streetNumber and forecast
 * list the keys of one record and are used by object and list for nested data. An absent or null
 * member leaves its target unchanged, while one of the wrong kind stops the chain and becomes the
 * result, so the output may be partly filled after a fault.
 */
#include "clients/outside_json.hpp"
#include "location/amap_records.hpp"

namespace brivanta::location {

namespace {

using Fault = std::optional<std::string>;

// Reads the members of one object, stopping at the first fault.
class Reader {
public:
    // Keeps only a reference to the object, so the parsed Json must outlive the Reader. path is
    // the prefix for fault texts, empty at the top and ending in a dot below it.
    Reader(const Json& object, std::string path) : object_(object), path_(std::move(path)) {}

    Reader& text(std::string_view key, std::string& out) {
        return read(key, [&](const Json& m) -> Fault {
            if (!m.is_string()) return mismatch(key, m, "string");
            out = m.get<std::string>();
            return std::nullopt;
        });
    }
    // Leaves the check of the member's kind to decode, unlike text, which insists on a string.
    Reader& loose(std::string_view key, StringOrArray& out) {
        return read(key, [&](const Json& m) { return decode(m, out); });
    }
    // A fault of the nested Reader is returned by readInto and becomes this Reader's own, which
    // carries it up to the top.
    template <class F> Reader& object(std::string_view key, F readInto) {
        return read(key, [&](const Json& m) -> Fault {
            if (!m.is_object()) return mismatch(key, m, "object");
            return readInto(Reader(m, path_ + std::string(key) + "."));
        });
    }
    template <class T, class F> Reader& list(std::string_view key, std::vector<T>& out, F readInto) {
        return read(key, [&](const Json& m) -> Fault {
            if (!m.is_array()) return mismatch(key, m, "array");
            // Cleared only once the member proved to be an array, so an absent list keeps what out
            // held.
            out.clear();
            for (const auto& item : m) {
                T value{};
                // A null item still adds a default record, so positions match the JSON: a null
                // followed by an object gives two entries.
                if (!item.is_null()) {
                    if (!item.is_object()) return mismatch(key, item, "object");
                    // The path has no index: a wrong kind for daytemp is reported as
                    // forecasts.casts.daytemp, whichever day it was in.
                    if (auto f = readInto(Reader(item, path_ + std::string(key) + "."), value)) return f;
                }
                out.push_back(std::move(value));
            }
            return std::nullopt;
        });
    }
    Fault fault() const { return fault_; }

private:
    // The first fault wins: later calls in the chain do nothing, so a chain needs just one fault()
    // at its end.
    template <class F> Reader& read(std::string_view key, F f) {
        if (fault_) return *this;
        const Json* member = outside::findMember(object_, key);
        if (member && !member->is_null()) fault_ = f(*member);
        return *this;
    }
    Fault mismatch(std::string_view key, const Json& m, const char* want) const {
        return "cannot decode " + std::string(outside::kindName(m)) + " into " + path_ + std::string(key) +
               " of type " + want;
    }

    const Json& object_;
    std::string path_;
    Fault fault_;
};

Fault streetNumber(Reader r, StreetNumber& s) {
    return r.loose("number", s.Number).loose("location", s.Location).loose("direction", s.Direction)
        .loose("distance", s.Distance).loose("street", s.Street).fault();
}

Fault addressComponent(Reader r, AddressComponent& a) {
    return r.loose("province", a.Province).loose("city", a.City).loose("district", a.District)
        .loose("township", a.Township).loose("street", a.Street)
        .object("streetnumber", [&](Reader n) { return streetNumber(n, a.StreetNumber); })
        .loose("adcode", a.Adcode).loose("country", a.Country).loose("countrycode", a.CountryCode).fault();
}

Fault live(Reader r, LiveWeather& w) {
    return r.text("province", w.Province).text("city", w.City).text("adcode", w.Adcode).text("weather", w.Weather)
        .text("temperature", w.Temperature).text("winddirection", w.WindDirection).text("windpower", w.WindPower)
        .text("humidity", w.Humidity).text("reporttime", w.ReportTime).fault();
}

Fault day(Reader r, ForecastDay& d) {
    return r.text("date", d.Date).text("week", d.Week).text("dayweather", d.DayWeather)
        .text("nightweather", d.NightWeather).text("daytemp", d.DayTemp).text("nighttemp", d.NightTemp)
        .text("daywinddir", d.DayWindDir).text("nightwinddir", d.NightWindDir).text("daywindpower", d.DayWindPower)
        .text("nightwindpower", d.NightWindPower).fault();
}

Fault forecast(Reader r, Forecast& f) {
    return r.text("province", f.Province).text("city", f.City).text("adcode", f.Adcode)
        .text("reporttime", f.ReportTime).list("casts", f.Casts, day).fault();
}

// The body as one JSON object (null reads as an empty one).
Fault parse(std::string_view body, Json& out) {
    if (auto fault = outside::parseAnswer(body, out)) return fault;
    // With an empty object each member counts as absent, so a body of null decodes without a fault
    // and changes nothing in the output.
    if (out.is_null()) out = Json::object();
    if (!out.is_object()) return std::string("cannot decode ") + outside::kindName(out) + " into an object";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> decodeRegeo(std::string_view body, AMapResponse& out) {
    Json parsed;
    if (auto f = parse(body, parsed)) return f;
    // regeocode is read first, so a fault inside it leaves status, info and infocode unread.
    return Reader(parsed, "")
        .object("regeocode",
                [&](Reader r) {
                    return r.loose("formatted_address", out.Regeocode.FormattedAddress)
                        .object("addresscomponent",
                                [&](Reader a) { return addressComponent(a, out.Regeocode.AddressComponent); })
                        .fault();
                })
        .text("status", out.Status).text("info", out.Info).text("infocode", out.Infocode).fault();
}

std::optional<std::string> decodeWeather(std::string_view body, WeatherResponse& out) {
    Json parsed;
    if (auto f = parse(body, parsed)) return f;
    // Here the status texts come before the lists, so a fault in a list leaves them already
    // filled.
    return Reader(parsed, "")
        .text("status", out.Status).text("info", out.Info).text("infocode", out.Infocode)
        .list("lives", out.Lives, live).list("forecasts", out.Forecasts, forecast).fault();
}

}  // namespace brivanta::location
