#include "properties/PropertyPane.h"

#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/GuiStrings.h"
#include "app/GuiText.h"
#include "app/Messages.h"
#include "editing/DataStatus.h"
#include "editing/MeasureRules.h"
#include "navigation/DatabaseTreeRules.h"
#include "properties/PointPairing.h"
#include "properties/PropertyGrid.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "strings/StringTable.h"

namespace tandrel::gui {
namespace {

constexpr unsigned kPropertiesTitle = 158;
constexpr unsigned kEmptyIdentifier = 302;
constexpr unsigned kMeasureNotUnique = 489;
constexpr unsigned kUnitNotUnique = 486;
constexpr unsigned kRouteNotUnique = 491;
constexpr unsigned kPointNotUniqueByDirection = 487;
constexpr unsigned kPointNotUniqueByType = 488;
constexpr unsigned kTextTooLong = 3500;
constexpr unsigned kTextNotInCodePage = 3501;

// String ids of the measure page.
constexpr unsigned kMainGroup = 201;
constexpr unsigned kCreated = 202;
constexpr unsigned kCreatedHelp = 203;
constexpr unsigned kIdentifier = 204;
constexpr unsigned kIdentifierHelp = 419;
constexpr unsigned kDescription = 206;
constexpr unsigned kDescriptionHelp = 207;
constexpr unsigned kChooseOne = 212;
constexpr unsigned kMeasureType = 213;
constexpr unsigned kRangeType = 214;
constexpr unsigned kUnits = 222;
constexpr unsigned kAverages = 225;
constexpr unsigned kAveragesCount = 230;
constexpr unsigned kAveragesCountHelp = 231;
constexpr unsigned kParametersGroup = 232;
constexpr unsigned kAlarmingGroup = 261;
constexpr unsigned kAlarmingType = 266;
constexpr unsigned kNotDefined = 267;
constexpr unsigned kLevelsGroup = 273;
constexpr unsigned kArbitraryUnits = 434;
constexpr unsigned kArbitraryUnitsHelp = 435;
constexpr unsigned kTypicalMeasure = 469;
constexpr unsigned kTypicalMeasureHelp = 470;
constexpr unsigned kDataSets = 471;
constexpr unsigned kDataSetsHelp = 472;
constexpr unsigned kLinkedMeasure = 746;
constexpr unsigned kLinkedMeasureHelp = 747;
constexpr unsigned kLinkNotFound = 748;
constexpr unsigned kUnitIdentifierHelp = 415;
constexpr unsigned kRouteIdentifierHelp = 417;
constexpr unsigned kUnitCreatedHelp = 420;
constexpr unsigned kUnitDescriptionHelp = 421;
constexpr unsigned kStationarity = 422;
constexpr unsigned kStationarityHelp = 423;
constexpr unsigned kContentsGroup = 424;
constexpr unsigned kSchemeCount = 425;
constexpr unsigned kSchemeCountHelp = 426;
constexpr unsigned kPointCount = 427;
constexpr unsigned kPointCountHelp = 428;
constexpr unsigned kRouteCount = 429;
constexpr unsigned kRouteCountHelp = 430;
constexpr unsigned kRouteCreatedHelp = 431;
constexpr unsigned kRouteDescriptionHelp = 444;
constexpr unsigned kMeasureCount = 442;
constexpr unsigned kRouteMeasureCountHelp = 445;
constexpr unsigned kPointIdentifierHelp = 416;
constexpr unsigned kPointDescriptionHelp = 432;
constexpr unsigned kDirection = 433;
constexpr unsigned kChannel = 436;
constexpr unsigned kChannelHelp = 437;
constexpr unsigned kChannelA = 438;
constexpr unsigned kChannelB = 439;
constexpr unsigned kAssignedPoint = 440;
constexpr unsigned kAssignedPointHelp = 441;
constexpr unsigned kPointMeasureCountHelp = 443;
constexpr unsigned kNotSelected = 142;
// "Arbitrary", "Vertical", "Horizontal", "Axial": the direction's value is the index.
constexpr unsigned kDirectionNames[] = {310, 311, 312, 313};
constexpr unsigned kDateTime = 446;
constexpr unsigned kDateTimeHelp = 447;
constexpr unsigned kDataDescription = 448;
constexpr unsigned kDataDescriptionHelp = 449;
constexpr unsigned kMode = 450;
constexpr unsigned kModeNames[] = {451, 452, 453};
constexpr unsigned kDataPointsHelp = 456;
constexpr unsigned kDataTypeHelp = 457;
constexpr unsigned kDataUnitsHelp = 459;
constexpr unsigned kResultsGroup = 462;
constexpr unsigned kAlarming = 200;
constexpr unsigned kAlarmingHelp = 463;
constexpr unsigned kLabel = 466;
constexpr unsigned kLabelIdentifierHelp = 467;
constexpr unsigned kLabelDescriptionHelp = 468;
constexpr unsigned kDataLabelGroup = 736;
constexpr unsigned kDataLabelIdentifierHelp = 737;
constexpr unsigned kSchemeNotUnique = 490;
constexpr unsigned kSchemeIdentifierHelp = 418;
constexpr unsigned kSchemeCreatedHelp = 473;
constexpr unsigned kSchemeDescriptionHelp = 474;
constexpr unsigned kModifyImage = 475;
constexpr unsigned kNoImageAccess = 476;
constexpr unsigned kSchemeImage = 477;
constexpr unsigned kSchemeImageHelp = 478;
constexpr unsigned kSchemePointCountHelp = 481;
constexpr unsigned kAnchorGroup = 482;
constexpr unsigned kHorizontalHelp = 483;
constexpr unsigned kVerticalHelp = 484;
constexpr unsigned kFieldGroup = 485;
constexpr unsigned kComparisonNameHelp = 412;
constexpr unsigned kComparisonDataCount = 413;
constexpr unsigned kComparisonDataCountHelp = 414;
constexpr unsigned kBalanceNotUnique = 784;
constexpr unsigned kRpm = 393;
constexpr unsigned kBalanceCount = 810;
constexpr unsigned kBalanceCountHelp = 811;
// The type names listed in the description of the type list, in this order.
constexpr unsigned kTypeNames[] = {208, 179, 181, 184, 209, 210, 211};

// How many ID slots a kind's key fills.
int IdSlots(uint16_t kind) {
    switch (kind) {
        case kNodeUnit:
        case kNodeSchemeGroup:
        case kNodePointGroup:
        case kNodeRouteGroup:
        case kNodeBalanceGroup:
        case kNodeComparison:
            return 1;
        case kNodeScheme:
        case kNodePoint:
        case kNodeRoute:
        case kNodeRoutePoint:
        case kNodeBalance:
        case kNodeFreeBalance:
            return 2;
        case kNodeSchemePoint:
        case kNodeMeasure:
        case kNodeRouteMeasure:
            return 3;
        case kNodeDataSet:
        case kNodeFreeDataSet:
        case kNodeComparisonEntry:
            return 4;
        default:
            return 0;
    }
}

// "Choose one: 'a', 'b', 'c'".
QString ChoiceHelp(const QStringList& names) {
    return Tr(kChooseOne) + QStringLiteral(": '") + names.join(QStringLiteral("', '")) +
           QStringLiteral("'");
}

QStringList OptionTexts(const std::vector<ChoiceOption>& options) {
    QStringList out;
    for (const ChoiceOption& o : options) out << Tr(o.textId);
    return out;
}

int OptionIndex(const std::vector<ChoiceOption>& options, uint8_t value) {
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].value == value) return static_cast<int>(i);
    return 0;
}

// Why a text does not fit a field of `width` bytes; empty when it does.
QString TextRefusal(const QString& text, size_t width) {
    switch (CheckText(ToUtf8(text), width)) {
        case TextFit::Ok:
            return {};
        case TextFit::TooLong:
            return TrF(kTextTooLong, static_cast<int>(width - 1));
        case TextFit::NotInCodePage:
            return Tr(kTextNotInCodePage);
    }
    return {};
}

float Param(const AcquisitionDescriptor& d, int i) {
    return i == 0 ? d.param1 : i == 1 ? d.param2 : d.param3;
}

void SetParam(AcquisitionDescriptor& d, int i, float v) {
    (i == 0 ? d.param1 : i == 1 ? d.param2 : d.param3) = v;
}

float& RuledLevel(MeasureRecord& m, int n) {
    return n == 1 ? m.level1 : n == 2 ? m.level2 : n == 3 ? m.level3 : m.level4;
}

}  // namespace

PropertyPane::PropertyPane(QWidget* parent)
    : QDockWidget(Tr(kPropertiesTitle), parent), m_grid(new PropertyGrid(this)) {
    setObjectName(QStringLiteral("propertyPane"));
    m_grid->setObjectName(QStringLiteral("propertyGrid"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new QToolBar(body);
    m_toolBar->setIconSize(QSize(16, 16));
    layout->addWidget(m_toolBar);
    layout->addWidget(m_grid);
    auto* help = new QLabel(body);
    help->setObjectName(QStringLiteral("propertyDescription"));
    help->setWordWrap(true);
    help->setFrameShape(QFrame::StyledPanel);
    help->setMinimumHeight(help->fontMetrics().height() * 3);
    help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(help);
    connect(m_grid, &PropertyGrid::descriptionChanged, help, &QLabel::setText);
    setWidget(body);
    connect(m_grid, &PropertyGrid::valueChanged, this, &PropertyPane::onValueChanged);
    applySettingsFont();
}

void PropertyPane::applySettingsFont() {
    m_grid->setFont(FromFontDescription(Settings().font(kFontPropertiesTab), font()));
}

void PropertyPane::setToolActions(QAction* save, QAction* cancel) {
    m_toolBar->clear();
    m_toolBar->addAction(save);
    m_toolBar->addAction(cancel);
}

void PropertyPane::setModified(bool modified) {
    if (m_modified == modified) return;
    m_modified = modified;
    updateTitle();
    Q_EMIT modifiedChanged(modified);
}

void PropertyPane::updateTitle() {
    setWindowTitle(m_modified ? Tr(kPropertiesTitle) + QStringLiteral(" *") : Tr(kPropertiesTitle));
}

void PropertyPane::addRow(const QString& property, const QString& value) {
    m_grid->addReadOnly(nullptr, property, value);
}

void PropertyPane::showObject(const ObjectAddress& address, const QString& kindName,
                              const QString& name) {
    m_bindings.clear();
    setModified(false);
    m_address = address;
    const ObjectKey& key = address.key;
    if (m_doc && m_doc->IsLoaded() && address.kind == kNodeUnit) {
        m_recordIndex = m_doc->Find(Table::Unit, key.glid, {key.ids[0]});
        if (const auto* unit = m_recordIndex
                                   ? m_doc->table(Table::Unit).Get<UnitRecord>(m_recordIndex)
                                   : nullptr) {
            m_kind = LoadedKind::Unit;
            m_unit = *unit;
            loadUnitPage();
            return;
        }
    }
    if (m_doc && m_doc->IsLoaded() && address.kind == kNodeRoute) {
        m_recordIndex = m_doc->Find(Table::Route, key.glid, {key.ids[0], key.ids[1]});
        if (const auto* route = m_recordIndex
                                    ? m_doc->table(Table::Route).Get<RouteRecord>(m_recordIndex)
                                    : nullptr) {
            m_kind = LoadedKind::Route;
            m_route = *route;
            loadRoutePage();
            return;
        }
    }
    if (m_doc && m_doc->IsLoaded() && address.kind == kNodePoint) {
        m_recordIndex = m_doc->Find(Table::Point, key.glid, {key.ids[0], key.ids[1]});
        if (const auto* point = m_recordIndex
                                    ? m_doc->table(Table::Point).Get<PointRecord>(m_recordIndex)
                                    : nullptr) {
            m_kind = LoadedKind::Point;
            m_point = *point;
            loadPointPage();
            return;
        }
    }
    if (m_doc && m_doc->IsLoaded() &&
        (address.kind == kNodeDataSet || address.kind == kNodeFreeDataSet)) {
        m_recordIndex =
            m_doc->Find(Table::Data, key.glid, {key.ids[0], key.ids[1], key.ids[2], key.ids[3]});
        if (const auto* data = m_recordIndex
                                   ? m_doc->table(Table::Data).Get<DataRecord>(m_recordIndex)
                                   : nullptr) {
            m_kind = LoadedKind::DataSet;
            m_data = *data;
            m_labels = ScalarRecord{};
            CTableFile& scalars = m_doc->table(Table::Scalar);
            bool found = false;
            scalars.ForEachInGroup(4, key, [&](uint32_t i) {
                const auto* sc = scalars.Get<ScalarRecord>(i);
                if (!found && sc && sc->hdr.valid) {
                    m_labels = *sc;
                    found = true;
                }
            });
            loadDataSetPage();
            return;
        }
    }
    if (m_doc && m_doc->IsLoaded() && address.kind == kNodeScheme) {
        m_recordIndex = m_doc->Find(Table::Schem, key.glid, {key.ids[0], key.ids[1]});
        if (const auto* scheme = m_recordIndex
                                     ? m_doc->table(Table::Schem).Get<SchemRecord>(m_recordIndex)
                                     : nullptr) {
            m_kind = LoadedKind::Scheme;
            std::memcpy(&m_scheme, scheme, sizeof m_scheme);
            loadSchemePage();
            return;
        }
    }
    if (m_doc && m_doc->IsLoaded() && address.kind == kNodeSchemePoint) {
        m_recordIndex =
            m_doc->Find(Table::PointInSchem, key.glid, {key.ids[0], key.ids[1], key.ids[2]});
        if (const auto* placement =
                m_recordIndex
                    ? m_doc->table(Table::PointInSchem).Get<PointInSchemRecord>(m_recordIndex)
                    : nullptr) {
            m_kind = LoadedKind::Placement;
            m_placement = *placement;
            loadPlacementPage();
            return;
        }
    }
    if (m_doc && m_doc->IsLoaded() && address.kind == kNodeComparison &&
        key.ids[0] < kComparisonCount) {
        m_kind = LoadedKind::Comparison;
        m_comparison = key.ids[0];
        std::memcpy(m_comparisonName, m_doc->settings().compareNames[m_comparison],
                    sizeof m_comparisonName);
        loadComparisonPage();
        return;
    }
    if (m_doc && m_doc->IsLoaded() &&
        (address.kind == kNodeBalance || address.kind == kNodeFreeBalance)) {
        m_recordIndex = m_doc->Find(Table::Balance, key.glid, {key.ids[0], key.ids[1]});
        if (const auto* balance =
                m_recordIndex ? m_doc->table(Table::Balance).Get<BalanceRecord>(m_recordIndex)
                              : nullptr) {
            m_kind = LoadedKind::Balance;
            m_balance = *balance;
            loadBalancePage();
            return;
        }
    }
    if (m_doc && m_doc->IsLoaded() && address.kind == kNodeMeasure) {
        const ObjectKey& k = address.key;
        const uint32_t index = m_doc->Find(Table::Measure, k.glid, {k.ids[0], k.ids[1], k.ids[2]});
        const auto* record =
            index ? m_doc->table(Table::Measure).Get<MeasureRecord>(index) : nullptr;
        if (record) {
            m_kind = LoadedKind::Measure;
            m_measureIndex = index;
            m_pointIndex = m_doc->Find(Table::Point, k.glid, {k.ids[0], k.ids[1]});
            const auto* point =
                m_pointIndex ? m_doc->table(Table::Point).Get<PointRecord>(m_pointIndex) : nullptr;
            m_point = point ? *point : PointRecord{};
            m_stored = *record;
            m_measure = *record;
            loadMeasurePage();
            return;
        }
    }
    m_kind = LoadedKind::Summary;
    m_grid->clearProperties();
    addRow(Tr(str::kObjectRow), kindName);
    addRow(Tr(str::kIdentifierRow), name);
    const int slots = IdSlots(address.kind);
    if (slots > 0) {
        addRow(Tr(str::kGlidRow),
               QStringLiteral("0x%1").arg(address.key.glid, 16, 16, QLatin1Char('0')));
        QStringList ids;
        for (int i = 0; i < slots; ++i)
            ids << QStringLiteral("0x%1").arg(address.key.ids[i], 4, 16, QLatin1Char('0'));
        addRow(Tr(str::kIdPathRow), ids.join(u'/'));
    }
    m_grid->expandGroups();
}

void PropertyPane::clearObject() {
    m_kind = LoadedKind::Summary;
    m_address = ObjectAddress{};
    m_bindings.clear();
    m_grid->clearProperties();
    setModified(false);
}

QStringList PropertyPane::rows() const {
    QStringList out;
    for (int r = 0; r < m_grid->count(); ++r)
        out << m_grid->label(r) + u'\t' + m_grid->valueText(r);
    return out;
}

void PropertyPane::addNameAndDescription(QTreeWidgetItem* group, char* name, unsigned nameHelp,
                                         char* description, unsigned descriptionHelp) {
    PropertyGrid& g = *m_grid;
    const int nameId = g.addText(
        group, Tr(kIdentifier), FromUtf8(ReadText(name, kNameSize)), kNameSize - 1,
        [](const QString& text) {
            return text.isEmpty() ? Tr(kEmptyIdentifier) : TextRefusal(text, kNameSize);
        },
        Tr(nameHelp));
    const int descriptionId = g.addText(
        group, Tr(kDescription), FromUtf8(ReadText(description, kDescriptionSize)),
        kDescriptionSize - 1,
        [](const QString& text) { return TextRefusal(text, kDescriptionSize); },
        Tr(descriptionHelp));
    if (static_cast<int>(m_bindings.size()) <= std::max(nameId, descriptionId))
        m_bindings.resize(std::max(nameId, descriptionId) + 1);
    m_bindings[nameId] = [name](const QVariant& v) {
        std::memset(name, 0, kNameSize);
        WriteText(name, kNameSize, ToUtf8(v.toString()));
        return false;
    };
    m_bindings[descriptionId] = [description](const QVariant& v) {
        std::memset(description, 0, kDescriptionSize);
        WriteText(description, kDescriptionSize, ToUtf8(v.toString()));
        return false;
    };
}

void PropertyPane::loadUnitPage() {
    if (m_doc) m_doc->Log("Load/Reload agregat parameters", 2);
    PropertyGrid& g = *m_grid;
    g.clearProperties();
    m_bindings.clear();
    QTreeWidgetItem* main = g.addGroup(Tr(kMainGroup));
    g.addReadOnly(main, Tr(kCreated), FromUtf8(StampLabel(m_unit.hdr.stamp)), Tr(kUnitCreatedHelp));
    addNameAndDescription(main, m_unit.name, kUnitIdentifierHelp, m_unit.description,
                          kUnitDescriptionHelp);
    const int hours = g.addInteger(main, Tr(kStationarity), m_unit.stationarityHours, 1, 100,
                                   Tr(kStationarityHelp));
    m_bindings.resize(hours + 1);
    m_bindings[hours] = [this](const QVariant& v) {
        m_unit.stationarityHours = static_cast<uint16_t>(v.toLongLong());
        return false;
    };
    QTreeWidgetItem* contents = g.addGroup(Tr(kContentsGroup));
    g.addReadOnly(contents, Tr(kSchemeCount), QString::number(m_unit.schemeCount),
                  Tr(kSchemeCountHelp));
    g.addReadOnly(contents, Tr(kPointCount), QString::number(m_unit.pointCount),
                  Tr(kPointCountHelp));
    g.addReadOnly(contents, Tr(kRouteCount), QString::number(m_unit.routeCount),
                  Tr(kRouteCountHelp));
    g.addReadOnly(contents, Tr(kBalanceCount), QString::number(m_unit.balanceCount),
                  Tr(kBalanceCountHelp));
    g.expandGroups();
}

void PropertyPane::loadRoutePage() {
    if (m_doc) m_doc->Log("Load/Reload way parameters", 2);
    PropertyGrid& g = *m_grid;
    g.clearProperties();
    m_bindings.clear();
    QTreeWidgetItem* main = g.addGroup(Tr(kMainGroup));
    g.addReadOnly(main, Tr(kCreated), FromUtf8(StampLabel(m_route.hdr.stamp)),
                  Tr(kRouteCreatedHelp));
    addNameAndDescription(main, m_route.name, kRouteIdentifierHelp, m_route.description,
                          kRouteDescriptionHelp);
    g.addReadOnly(main, Tr(kMeasureCount), QString::number(m_route.assignmentCount),
                  Tr(kRouteMeasureCountHelp));
    g.expandGroups();
}

void PropertyPane::loadPointPage() {
    if (m_doc) m_doc->Log("Load/Reload point parameters", 2);
    PropertyGrid& g = *m_grid;
    g.clearProperties();
    m_bindings.clear();
    auto bind = [this](int id, Binding b) {
        if (static_cast<int>(m_bindings.size()) <= id) m_bindings.resize(id + 1);
        m_bindings[id] = std::move(b);
    };
    QTreeWidgetItem* main = g.addGroup(Tr(kMainGroup));
    g.addReadOnly(main, Tr(kCreated), FromUtf8(StampLabel(m_point.hdr.stamp)),
                  Tr(kRouteCreatedHelp));
    addNameAndDescription(main, m_point.name, kPointIdentifierHelp, m_point.description,
                          kPointDescriptionHelp);

    QStringList directions;
    for (unsigned id : kDirectionNames) directions << Tr(id);
    const int direction = g.addChoice(main, Tr(kDirection), directions,
                                      m_point.direction < directions.size() ? m_point.direction : 0,
                                      ChoiceHelp(directions));
    bind(direction, [this](const QVariant& v) {
        m_point.direction = static_cast<uint8_t>(v.toInt());
        return true;
    });

    if (m_point.kind == kPointManual) {
        const int units = g.addText(
            main, Tr(kArbitraryUnits), FromUtf8(ReadText(m_point.units)), kUnitsSize - 1,
            [](const QString& text) { return TextRefusal(text, kUnitsSize); },
            Tr(kArbitraryUnitsHelp));
        bind(units, [this](const QVariant& v) {
            std::memset(m_point.units, 0, sizeof m_point.units);
            WriteText(m_point.units, ToUtf8(v.toString()));
            return false;
        });
    }
    if (m_point.kind != kPointManual && m_point.kind != kPointTemperature) {
        const QStringList channels{Tr(kChannelA), Tr(kChannelB)};
        const int channel =
            g.addChoice(main, Tr(kChannel), channels, EffectiveChannel(m_point.hdr.qualifier),
                        Tr(kChannelHelp) + QStringLiteral(": '") +
                            channels.join(QStringLiteral("', '")) + QStringLiteral("'"));
        bind(channel, [this](const QVariant& v) {
            m_point.hdr.qualifier = static_cast<uint8_t>(v.toInt());
            return true;
        });
    }
    if (m_point.kind == kPointVibration && m_doc) {
        // The other vibration points of the unit that are free or already ours.
        std::vector<uint16_t> ids{kNoId};
        QStringList names{Tr(kNotSelected)};
        CTableFile& points = m_doc->table(Table::Point);
        ObjectKey unit;
        unit.glid = m_point.hdr.glid;
        unit.ids[0] = m_point.hdr.slot[0];
        points.ForEachInGroup(1, unit, [&](uint32_t i) {
            const auto* p = points.Get<PointRecord>(i);
            if (!p || !p->hdr.valid || p->kind != kPointVibration || p->hdr.id == m_point.hdr.id)
                return;
            if (p->assignedPoint != kNoId && p->assignedPoint != m_point.hdr.id) return;
            ids.push_back(p->hdr.id);
            names << FromUtf8(ReadText(p->name));
        });
        const auto current = std::find(ids.begin(), ids.end(), m_point.assignedPoint);
        const int assigned =
            g.addChoice(main, Tr(kAssignedPoint), names,
                        current == ids.end() ? 0 : static_cast<int>(current - ids.begin()),
                        Tr(kAssignedPointHelp));
        bind(assigned, [this, ids](const QVariant& v) {
            m_point.assignedPoint = ids.at(v.toInt());
            return false;
        });
    }
    g.addReadOnly(main, Tr(kMeasureCount), QString::number(m_point.measureCount),
                  Tr(kPointMeasureCountHelp));
    g.expandGroups();
}

int PropertyPane::addBoundText(QTreeWidgetItem* group, unsigned label, char* field, size_t width,
                               unsigned help) {
    const int id = m_grid->addText(
        group, Tr(label), FromUtf8(ReadText(field, width)), static_cast<int>(width - 1),
        [width](const QString& text) { return TextRefusal(text, width); }, Tr(help));
    if (static_cast<int>(m_bindings.size()) <= id) m_bindings.resize(id + 1);
    m_bindings[id] = [field, width](const QVariant& v) {
        std::memset(field, 0, width);
        WriteText(field, width, ToUtf8(v.toString()));
        return false;
    };
    return id;
}

// What the data set was recorded with is shown only; its labels are edited.
void PropertyPane::loadDataSetPage() {
    if (m_doc) m_doc->Log("Load/Reload data parameters", 2);
    PropertyGrid& g = *m_grid;
    g.clearProperties();
    m_bindings.clear();
    const AcquisitionDescriptor& d = m_data.descriptor;
    QTreeWidgetItem* main = g.addGroup(Tr(kMainGroup));
    g.addReadOnly(main, Tr(kDateTime), FromUtf8(StampLabel(m_data.hdr.stamp)), Tr(kDateTimeHelp));
    g.addReadOnly(main, Tr(kDataDescription), FromUtf8(ReadText(m_data.description)),
                  Tr(kDataDescriptionHelp));
    g.addReadOnly(main, Tr(kMode), d.mode < 3 ? Tr(kModeNames[d.mode]) : QString());
    if (d.mode != kModeSingle)
        g.addReadOnly(main, Tr(kPointCount), QString::number(d.characteristicPoints),
                      Tr(kDataPointsHelp));
    g.addReadOnly(main, Tr(kMeasureType),
                  d.measureType < std::size(kTypeNames) ? Tr(kTypeNames[d.measureType]) : QString(),
                  Tr(kDataTypeHelp));
    g.addReadOnly(main, Tr(kUnits), FromUtf8(ReadText(m_data.units)).replace(u'^', QChar(0x00B2)),
                  Tr(kDataUnitsHelp));
    QTreeWidgetItem* results = g.addGroup(Tr(kResultsGroup));
    g.addReadOnly(results, Tr(kAlarming), FromUtf8(DataStatusText(m_data.hdr.status)),
                  Tr(kAlarmingHelp));

    QTreeWidgetItem* label = g.addGroup(Tr(kDataLabelGroup));
    addBoundText(label, kIdentifier, m_labels.label, kNameSize, kDataLabelIdentifierHelp);
    addBoundText(label, kDataDescription, m_labels.labelDescription, kDescriptionSize,
                 kLabelDescriptionHelp);
    for (int t = 0; t < kTagSlots; ++t) {
        if (m_labels.tagPosition[t] == kFreeTagPosition) continue;
        QTreeWidgetItem* tag = g.addGroup(Tr(kLabel) + QString::number(t + 1));
        addBoundText(tag, kIdentifier, m_labels.tagName[t], kNameSize, kLabelIdentifierHelp);
        addBoundText(tag, kDataDescription, m_labels.tagDescription[t], kDescriptionSize,
                     kLabelDescriptionHelp);
    }
    g.expandGroups();
}

void PropertyPane::loadSchemePage() {
    if (m_doc) m_doc->Log("Load/Reload schem parameters", 2);
    PropertyGrid& g = *m_grid;
    g.clearProperties();
    m_bindings.clear();
    QTreeWidgetItem* main = g.addGroup(Tr(kMainGroup));
    g.addReadOnly(main, Tr(kCreated), FromUtf8(StampLabel(m_scheme.hdr.stamp)),
                  Tr(kSchemeCreatedHelp));
    addNameAndDescription(main, m_scheme.name, kSchemeIdentifierHelp, m_scheme.description,
                          kSchemeDescriptionHelp);
    // The picture is prepared from a file next to a saved database only.
    g.addReadOnly(main, Tr(kSchemeImage),
                  Tr(m_doc && m_doc->IsNewUnsaved() ? kNoImageAccess : kModifyImage),
                  Tr(kSchemeImageHelp));
    QTreeWidgetItem* contents = g.addGroup(Tr(kContentsGroup));
    g.addReadOnly(contents, Tr(kPointCount), QString::number(m_scheme.placementCount),
                  Tr(kSchemePointCountHelp));
    g.expandGroups();
}

// The limits are the size of a scheme picture in pixels.
void PropertyPane::loadPlacementPage() {
    if (m_doc) m_doc->Log("Load/Reload point on schem parameters", 2);
    PropertyGrid& g = *m_grid;
    g.clearProperties();
    m_bindings.clear();
    QTreeWidgetItem* main = g.addGroup(Tr(kMainGroup));
    g.addReadOnly(main, Tr(kCreated), FromUtf8(StampLabel(m_placement.hdr.stamp)),
                  Tr(kRouteCreatedHelp));
    auto position = [&](unsigned group, uint16_t& x, uint16_t& y) {
        QTreeWidgetItem* item = g.addGroup(Tr(group));
        const int xi =
            g.addInteger(item, QString(QChar(0x0425)), x, 0, kPictureWidth, Tr(kHorizontalHelp));
        const int yi =
            g.addInteger(item, QStringLiteral("Y"), y, 0, kPictureHeight, Tr(kVerticalHelp));
        m_bindings.resize(std::max(xi, yi) + 1);
        m_bindings[xi] = [&x](const QVariant& v) {
            x = static_cast<uint16_t>(v.toLongLong());
            return false;
        };
        m_bindings[yi] = [&y](const QVariant& v) {
            y = static_cast<uint16_t>(v.toLongLong());
            return false;
        };
    };
    position(kAnchorGroup, m_placement.anchorX, m_placement.anchorY);
    position(kFieldGroup, m_placement.fieldX, m_placement.fieldY);
    g.expandGroups();
}

void PropertyPane::loadComparisonPage() {
    if (m_doc) m_doc->Log("Load/Reload compare parameters", 2);
    PropertyGrid& g = *m_grid;
    g.clearProperties();
    m_bindings.clear();
    QTreeWidgetItem* main = g.addGroup(Tr(kMainGroup));
    addBoundText(main, kIdentifier, m_comparisonName, kComparisonNameSize, kComparisonNameHelp);
    int count = 0;
    if (m_doc)
        for (const ObjectKey& slot : m_doc->settings().compareSlots[m_comparison])
            if (slot.flags & kCompareInUse) ++count;
    g.addReadOnly(main, Tr(kComparisonDataCount), QString::number(count),
                  Tr(kComparisonDataCountHelp));
    g.expandGroups();
}

// The job's settings are shown for information: the balancing dialogs own them.
void PropertyPane::loadBalancePage() {
    if (m_doc) m_doc->Log("Load/Reload balance parameters", 2);
    PropertyGrid& g = *m_grid;
    g.clearProperties();
    m_bindings.clear();
    const BalanceRecord& b = m_balance;
    auto number = [](float v) { return IsSet(v) ? QString::number(v) : QStringLiteral("-"); };
    auto option = [](uint8_t value, std::initializer_list<unsigned> names) {
        return value < names.size() ? Tr(names.begin()[value]) : QString::number(value);
    };
    const QString rpm = QStringLiteral(" (") + Tr(kRpm) + QStringLiteral(")");
    QTreeWidgetItem* main = g.addGroup(Tr(kMainGroup));
    g.addReadOnly(main, Tr(kCreated), FromUtf8(StampLabel(b.hdr.stamp)), Tr(kUnitCreatedHelp));
    addBoundText(main, kIdentifier, m_balance.name, kDescriptionSize, kUnitIdentifierHelp);
    g.addReadOnly(main, Tr(813), QString::number(b.pointCount), Tr(814));
    g.addReadOnly(main, Tr(815), QString::number(b.planeCount), Tr(816));
    g.addReadOnly(main, Tr(817), number(b.markerAngle), Tr(818));
    g.addReadOnly(main, Tr(819), option(b.correctionMethod, {821, 822}), Tr(820));
    g.addReadOnly(main, Tr(823), option(b.vibrationUnits, {145, 146, 147}), Tr(824));
    g.addReadOnly(main, Tr(825), option(b.weightUnits, {827, 828}), Tr(826));
    g.addReadOnly(main, Tr(770) + rpm, number(b.rotationSpeed), Tr(829));
    g.addReadOnly(main, Tr(830) + rpm,
                  IsSet(b.speedTolerance) ? QString::number(std::lround(b.speedTolerance))
                                          : QStringLiteral("-"),
                  Tr(831));
    g.addReadOnly(main, Tr(kAverages), option(b.averagingType, {226, 227, 228, 229}), Tr(832));
    g.addReadOnly(main, Tr(kAveragesCount), QString::number(b.averages), Tr(833));
    g.addReadOnly(main, Tr(834), option(b.dataInput, {836, 837}), Tr(835));
    g.addReadOnly(main, Tr(838), option(b.algorithm, {840, 841}), Tr(839));
    g.expandGroups();
}

// Builds the page from the edit copy, which is first brought into line with
// the rules, so that a change of type or range shows its presets at once.
void PropertyPane::loadMeasurePage() {
    if (m_doc) m_doc->Log("Load/Reload measure parameters", 2);
    const bool hasPoint = m_pointIndex != 0;
    MakeMeasureConsistent(m_measure, hasPoint ? &m_point : nullptr);
    AcquisitionDescriptor& d = m_measure.descriptor;
    const BandParameterInfo band = ApplyPageBandValues(d);
    const uint8_t pointKind = hasPoint ? m_point.kind : uint8_t{kPointVibration};

    PropertyGrid& g = *m_grid;
    g.clearProperties();
    m_bindings.clear();
    auto bind = [this](int id, Binding b) {
        if (static_cast<int>(m_bindings.size()) <= id) m_bindings.resize(id + 1);
        m_bindings[id] = std::move(b);
    };

    QTreeWidgetItem* main = g.addGroup(Tr(kMainGroup));
    g.addReadOnly(main, Tr(kCreated), FromUtf8(StampLabel(m_measure.hdr.stamp)), Tr(kCreatedHelp));
    QString typical;
    const uint16_t ref = m_measure.typicalMeasure();
    if (m_doc && ref != 0 && ref != kNoId)
        if (const auto* t = m_doc->table(Table::Favorite).Get<MeasureRecord>(ref))
            typical = FromUtf8(ReadText(t->name));
    g.addReadOnly(main, Tr(kTypicalMeasure), typical, Tr(kTypicalMeasureHelp));
    g.addReadOnly(main, Tr(kDataSets), QString::number(m_measure.dataSetCount), Tr(kDataSetsHelp));
    const int name = g.addText(
        main, Tr(kIdentifier), FromUtf8(ReadText(m_measure.name)), kNameSize - 1,
        [](const QString& text) {
            return text.isEmpty() ? Tr(kEmptyIdentifier) : TextRefusal(text, kNameSize);
        },
        Tr(kIdentifierHelp));
    bind(name, [this](const QVariant& v) {
        std::memset(m_measure.name, 0, sizeof m_measure.name);
        WriteText(m_measure.name, ToUtf8(v.toString()));
        return false;
    });
    const int description = g.addText(
        main, Tr(kDescription), FromUtf8(ReadText(m_measure.description)), kDescriptionSize - 1,
        [](const QString& text) { return TextRefusal(text, kDescriptionSize); },
        Tr(kDescriptionHelp));
    bind(description, [this](const QVariant& v) {
        std::memset(m_measure.description, 0, sizeof m_measure.description);
        WriteText(m_measure.description, ToUtf8(v.toString()));
        return false;
    });
    if (m_measure.linkedPoint != kNoId && m_measure.linkedMeasure != kNoId && m_doc) {
        QString linked = Tr(kLinkNotFound);
        const uint64_t glid = m_measure.hdr.glid;
        const uint16_t unit = m_measure.hdr.slot[0];
        const uint32_t p = m_doc->Find(Table::Point, glid, {unit, m_measure.linkedPoint});
        const uint32_t m = m_doc->Find(Table::Measure, glid,
                                       {unit, m_measure.linkedPoint, m_measure.linkedMeasure});
        if (p && m)
            linked = FromUtf8(ReadText(m_doc->table(Table::Point).Get<PointRecord>(p)->name)) +
                     QStringLiteral(" / ") +
                     FromUtf8(ReadText(m_doc->table(Table::Measure).Get<MeasureRecord>(m)->name));
        g.addReadOnly(main, Tr(kLinkedMeasure), linked, Tr(kLinkedMeasureHelp));
    }

    // Type, range, units, resolution and averaging: bold when not as stored.
    const std::vector<ChoiceOption> types = MeasureTypeOptions(pointKind);
    QStringList typeNames;
    for (unsigned id : kTypeNames) typeNames << Tr(id);
    const int type = g.addChoice(main, Tr(kMeasureType), OptionTexts(types),
                                 OptionIndex(types, d.measureType), ChoiceHelp(typeNames));
    g.setPropertyEnabled(type, IsMeasureTypeEditable(pointKind));
    g.setPropertyModified(type, d.measureType != m_stored.descriptor.measureType);
    bind(type, [this, types](const QVariant& v) {
        m_measure.descriptor.measureType = types.at(v.toInt()).value;
        return true;
    });

    const std::vector<ChoiceOption> ranges = RangeTypeOptions(d.measureType);
    if (!ranges.empty()) {
        const QStringList texts = OptionTexts(ranges);
        const int range = g.addChoice(main, Tr(kRangeType), texts, OptionIndex(ranges, d.rangeType),
                                      ChoiceHelp(texts));
        g.setPropertyModified(range, d.rangeType != m_stored.descriptor.rangeType);
        bind(range, [this, ranges](const QVariant& v) {
            ChangeRangeType(m_measure.descriptor, ranges.at(v.toInt()).value);
            return true;
        });
    }

    const UnitsRule units = Units(pointKind, d);
    if (units.editor == UnitsEditor::ArbitraryText) {
        const int id = g.addText(
            main, Tr(kArbitraryUnits), FromUtf8(ReadText(m_point.units)), kUnitsSize - 1,
            [](const QString& text) { return TextRefusal(text, kUnitsSize); },
            Tr(kArbitraryUnitsHelp));
        bind(id, [this](const QVariant& v) {
            std::memset(m_point.units, 0, sizeof m_point.units);
            WriteText(m_point.units, ToUtf8(v.toString()));
            return false;
        });
    } else if (units.editor == UnitsEditor::Choice) {
        const QStringList texts = OptionTexts(units.quantities);
        const int id = g.addChoice(main, Tr(kUnits), texts,
                                   OptionIndex(units.quantities, d.quantity), ChoiceHelp(texts));
        g.setPropertyEnabled(id, units.enabled);
        g.setPropertyModified(id, d.quantity != m_stored.descriptor.quantity);
        bind(id, [this, q = units.quantities](const QVariant& v) {
            m_measure.descriptor.quantity = q.at(v.toInt()).value;
            return true;
        });
    }

    const ResolutionRule resolution = Resolution(pointKind, d);
    if (resolution.kind == ResolutionKind::SampleLength) {
        g.addReadOnly(main, Tr(resolution.labelId),
                      FromUtf8(SampleLengthText(PeakFactorSampleLength(d))),
                      Tr(resolution.descriptionId));
    } else if (resolution.kind != ResolutionKind::None) {
        QStringList texts;
        for (uint32_t v : resolution.values) texts << QString::number(v);
        const int id = g.addChoice(main, Tr(resolution.labelId), texts,
                                   PageResolutionIndex(d.resolution), ChoiceHelp(texts));
        g.setPropertyModified(id, d.resolution != m_stored.descriptor.resolution);
        bind(id, [this](const QVariant& v) {
            m_measure.descriptor.resolution = static_cast<uint8_t>(v.toInt());
            return true;
        });
    }

    const AveragingRule averaging = Averaging(pointKind, m_measure);
    if (!averaging.types.empty()) {
        const QStringList texts = OptionTexts(averaging.types);
        const int id =
            g.addChoice(main, Tr(kAverages), texts,
                        OptionIndex(averaging.types, m_measure.averagingType), ChoiceHelp(texts));
        g.setPropertyModified(id, m_measure.averagingType != m_stored.averagingType);
        bind(id, [this, t = averaging.types](const QVariant& v) {
            m_measure.averagingType = t.at(v.toInt()).value;
            return true;
        });
        if (averaging.countShown) {
            const int count =
                g.addInteger(main, Tr(kAveragesCount), m_measure.averages, averaging.countMin,
                             averaging.countMax, Tr(kAveragesCountHelp));
            g.setPropertyEnabled(count, !averaging.countFixed);
            bind(count, [this](const QVariant& v) {
                m_measure.averages = static_cast<uint16_t>(v.toLongLong());
                return false;
            });
        }
    }

    // The band: each limit depends on the others, so a change builds the page again.
    QTreeWidgetItem* params = nullptr;
    for (int i = 0; i < 3; ++i) {
        const BandParameter& b = band.params[i];
        if (b.entry == BandEntry::Hidden) continue;
        if (!params) params = g.addGroup(Tr(kParametersGroup));
        const int id =
            g.addReal(params, Tr(b.labelId), Param(d, i), b.lower, b.upper, Tr(b.descriptionId));
        g.setPropertyEnabled(id, b.entry == BandEntry::Editable);
        bind(id, [this, i](const QVariant& v) {
            SetParam(m_measure.descriptor, i, static_cast<float>(v.toDouble()));
            return true;
        });
    }

    const QString notDefined = Tr(kNotDefined);
    auto optional = [&](QTreeWidgetItem* group, const LevelRule& rule, float value,
                        std::function<void(float)> store) {
        if (!rule.shown) return;
        const int id = g.addOptionalReal(group, Tr(rule.labelId), value, rule.minimum, rule.maximum,
                                         notDefined, Tr(rule.descriptionId));
        bind(id, [store = std::move(store)](const QVariant& v) {
            store(static_cast<float>(v.toDouble()));
            return false;
        });
    };
    const AlarmRule alarm = AlarmSettings(m_measure.alarmingType);
    QTreeWidgetItem* alarming = g.addGroup(Tr(kAlarmingGroup));
    optional(alarming, alarm.reliabilityHigh, m_measure.reliabilityHigh,
             [this](float v) { m_measure.reliabilityHigh = v; });
    optional(alarming, alarm.reliabilityLow, m_measure.reliabilityLow,
             [this](float v) { m_measure.reliabilityLow = v; });
    const std::vector<ChoiceOption> alarmTypes = AlarmingTypeOptions(d.measureType);
    const QStringList alarmTexts = OptionTexts(alarmTypes);
    const int alarmType =
        g.addChoice(alarming, Tr(kAlarmingType), alarmTexts,
                    OptionIndex(alarmTypes, m_measure.alarmingType), ChoiceHelp(alarmTexts));
    bind(alarmType, [this, alarmTypes](const QVariant& v) {
        m_measure.alarmingType = alarmTypes.at(v.toInt()).value;
        return true;
    });
    if (alarm.levelsShown) {
        QTreeWidgetItem* levels = g.addGroup(Tr(kLevelsGroup));
        optional(levels, alarm.relativeAlarm, m_measure.relativeAlarm,
                 [this](float v) { m_measure.relativeAlarm = v; });
        optional(levels, alarm.relativeWarning, m_measure.relativeWarning,
                 [this](float v) { m_measure.relativeWarning = v; });
        for (int n = 1; n <= 4; ++n)
            optional(levels, alarm.levels[n - 1], RuledLevel(m_measure, n),
                     [this, n](float v) { RuledLevel(m_measure, n) = v; });
    }
    g.expandGroups();
}

void PropertyPane::onValueChanged(int id, const QVariant& value) {
    if (m_doc)
        m_doc->Log(FormatText("Change parameter: %s=%s", ToUtf8(m_grid->label(id)).c_str(),
                              ToUtf8(m_grid->valueText(id)).c_str()),
                   2);
    (void)value;
    const bool reload =
        id < static_cast<int>(m_bindings.size()) && m_bindings[id] && m_bindings[id](value);
    setModified(true);
    if (reload && m_kind == LoadedKind::Measure) loadMeasurePage();
    if (reload && m_kind == LoadedKind::Point) loadPointPage();
}

bool PropertyPane::apply() {
    if (!m_modified) return true;
    bool saved = true;
    switch (m_kind) {
        case LoadedKind::Measure:
            saved = saveMeasure();
            break;
        case LoadedKind::Unit:
            saved = saveUnit();
            break;
        case LoadedKind::Route:
            saved = saveRoute();
            break;
        case LoadedKind::Point:
            saved = savePoint();
            break;
        case LoadedKind::DataSet:
            saved = saveDataSet();
            break;
        case LoadedKind::Scheme:
            saved = saveScheme();
            break;
        case LoadedKind::Placement:
            saved = savePlacement();
            break;
        case LoadedKind::Comparison:
            saved = saveComparison();
            break;
        case LoadedKind::Balance:
            saved = saveBalance();
            break;
        case LoadedKind::Summary:
            break;
    }
    if (!saved) return false;
    setModified(false);
    return true;
}

bool PropertyPane::saveUnit() {
    if (!m_doc || !m_recordIndex) return false;
    CTableFile& units = m_doc->table(Table::Unit);
    auto* record = units.Get<UnitRecord>(m_recordIndex);
    if (!record) return false;
    for (uint32_t i = 1; i < units.count(); ++i) {
        const auto* other = i == m_recordIndex ? nullptr : units.Get<UnitRecord>(i);
        if (other && other->hdr.valid && other->hdr.glid == m_unit.hdr.glid &&
            std::strncmp(other->name, m_unit.name, sizeof m_unit.name - 1) == 0) {
            ShowError(this, Tr(kUnitNotUnique));
            return false;
        }
    }
    m_unit.hdr.edited = 1;
    *record = m_unit;
    m_doc->SetModified();
    return true;
}

bool PropertyPane::saveRoute() {
    if (!m_doc || !m_recordIndex) return false;
    CTableFile& routes = m_doc->table(Table::Route);
    auto* record = routes.Get<RouteRecord>(m_recordIndex);
    if (!record) return false;
    bool duplicate = false;
    ObjectKey group;
    group.glid = m_route.hdr.glid;
    group.ids[0] = m_route.hdr.slot[0];
    routes.ForEachInGroup(1, group, [&](uint32_t i) {
        const auto* other = i == m_recordIndex ? nullptr : routes.Get<RouteRecord>(i);
        if (other && other->hdr.valid &&
            std::strncmp(other->name, m_route.name, sizeof m_route.name - 1) == 0)
            duplicate = true;
    });
    if (duplicate) {
        ShowError(this, Tr(kRouteNotUnique));
        return false;
    }
    m_route.hdr.edited = 1;
    *record = m_route;
    m_doc->SetModified();
    return true;
}

bool PropertyPane::savePoint() {
    if (!m_doc || !m_recordIndex) return false;
    CTableFile& points = m_doc->table(Table::Point);
    if (!points.Get<PointRecord>(m_recordIndex)) return false;
    // A vibration point is told apart by identifier and direction, any other by
    // identifier and type.
    const bool vibration = m_point.kind == kPointVibration;
    bool duplicate = false;
    ObjectKey unit;
    unit.glid = m_point.hdr.glid;
    unit.ids[0] = m_point.hdr.slot[0];
    points.ForEachInGroup(1, unit, [&](uint32_t i) {
        const auto* other = i == m_recordIndex ? nullptr : points.Get<PointRecord>(i);
        if (!other || !other->hdr.valid || other->hdr.id == m_point.hdr.id ||
            std::strncmp(other->name, m_point.name, sizeof m_point.name - 1) != 0)
            return;
        if (vibration ? other->direction == m_point.direction : other->kind == m_point.kind)
            duplicate = true;
    });
    if (duplicate) {
        ShowError(this, Tr(vibration ? kPointNotUniqueByDirection : kPointNotUniqueByType));
        return false;
    }
    StorePoint(*m_doc, m_recordIndex, m_point);
    m_point = *points.Get<PointRecord>(m_recordIndex);
    return true;
}

// Every scalar of the data set carries the same labels.
bool PropertyPane::saveDataSet() {
    if (!m_doc || !m_recordIndex) return false;
    CTableFile& scalars = m_doc->table(Table::Scalar);
    ObjectKey key = m_address.key;
    scalars.ForEachInGroup(4, key, [&](uint32_t i) {
        auto* sc = scalars.Get<ScalarRecord>(i);
        if (!sc || !sc->hdr.valid) return;
        const ScalarRecord before = *sc;
        std::memcpy(sc->label, m_labels.label, sizeof sc->label);
        std::memcpy(sc->labelDescription, m_labels.labelDescription, sizeof sc->labelDescription);
        std::memcpy(sc->tagName, m_labels.tagName, sizeof sc->tagName);
        std::memcpy(sc->tagDescription, m_labels.tagDescription, sizeof sc->tagDescription);
        if (sc->label[0] != 0) sc->hasLabel = 1;
        if (std::memcmp(&before, sc, sizeof before) != 0) sc->hdr.edited = 1;
    });
    m_doc->SetModified();
    return true;
}

bool PropertyPane::saveScheme() {
    if (!m_doc || !m_recordIndex) return false;
    CTableFile& schemes = m_doc->table(Table::Schem);
    auto* record = schemes.Get<SchemRecord>(m_recordIndex);
    if (!record) return false;
    bool duplicate = false;
    ObjectKey unit;
    unit.glid = m_scheme.hdr.glid;
    unit.ids[0] = m_scheme.hdr.slot[0];
    schemes.ForEachInGroup(1, unit, [&](uint32_t i) {
        const auto* other = i == m_recordIndex ? nullptr : schemes.Get<SchemRecord>(i);
        if (other && other->hdr.valid && other->hdr.id != m_scheme.hdr.id &&
            std::strncmp(other->name, m_scheme.name, sizeof m_scheme.name - 1) == 0)
            duplicate = true;
    });
    if (duplicate) {
        ShowError(this, Tr(kSchemeNotUnique));
        return false;
    }
    m_scheme.hdr.edited = 1;
    record->hdr.edited = 1;
    std::memcpy(record->name, m_scheme.name, sizeof record->name);
    std::memcpy(record->description, m_scheme.description, sizeof record->description);
    m_doc->SetModified();
    return true;
}

bool PropertyPane::savePlacement() {
    if (!m_doc || !m_recordIndex) return false;
    auto* record = m_doc->table(Table::PointInSchem).Get<PointInSchemRecord>(m_recordIndex);
    if (!record) return false;
    m_placement.hdr.edited = 1;
    *record = m_placement;
    m_doc->SetModified();
    return true;
}

bool PropertyPane::saveComparison() {
    if (!m_doc) return false;
    std::memcpy(m_doc->settings().compareNames[m_comparison], m_comparisonName,
                sizeof m_comparisonName);
    m_doc->SetModified();
    return true;
}

bool PropertyPane::saveBalance() {
    if (!m_doc || !m_recordIndex) return false;
    CTableFile& jobs = m_doc->table(Table::Balance);
    auto* record = jobs.Get<BalanceRecord>(m_recordIndex);
    if (!record) return false;
    bool duplicate = false;
    ObjectKey unit;
    unit.glid = m_balance.hdr.glid;
    unit.ids[0] = m_balance.hdr.slot[0];
    jobs.ForEachInGroup(1, unit, [&](uint32_t i) {
        const auto* other = i == m_recordIndex ? nullptr : jobs.Get<BalanceRecord>(i);
        if (other && other->hdr.valid && other->hdr.id != m_balance.hdr.id &&
            std::strncmp(other->name, m_balance.name, sizeof m_balance.name - 1) == 0)
            duplicate = true;
    });
    if (duplicate) {
        ShowError(this, Tr(kBalanceNotUnique));
        return false;
    }
    // Only the identifier is the pane's to change.
    std::memcpy(record->name, m_balance.name, sizeof record->name);
    record->hdr.edited = 1;
    m_doc->SetModified();
    return true;
}

bool PropertyPane::saveMeasure() {
    if (!m_doc || !m_measureIndex) return false;
    CTableFile& measures = m_doc->table(Table::Measure);
    auto* record = measures.Get<MeasureRecord>(m_measureIndex);
    if (!record) return false;

    // The identifier is unique among the point's live measures.
    bool duplicate = false;
    ObjectKey group;
    group.glid = m_measure.hdr.glid;
    group.ids[0] = m_measure.hdr.slot[0];
    group.ids[1] = m_measure.hdr.slot[1];
    measures.ForEachInGroup(2, group, [&](uint32_t i) {
        if (i == m_measureIndex) return;
        const auto* other = measures.Get<MeasureRecord>(i);
        if (other && other->hdr.valid &&
            std::strncmp(other->name, m_measure.name, sizeof m_measure.name - 1) == 0)
            duplicate = true;
    });
    if (duplicate) {
        ShowError(this, Tr(kMeasureNotUnique));
        return false;
    }

    m_measure.hdr.edited = 1;
    MakeMeasureConsistent(m_measure, m_pointIndex ? &m_point : nullptr);

    // A reference to a typical measure holds only while the measure is still one.
    const uint16_t ref = m_measure.typicalMeasure();
    if (ref != 0 && ref != kNoId) {
        if (const auto* t = m_doc->table(Table::Favorite).Get<MeasureRecord>(ref)) {
            const AcquisitionDescriptor &a = t->descriptor, &b = m_measure.descriptor;
            if (a.measureType != b.measureType || a.quantity != b.quantity ||
                a.rangeType != b.rangeType || a.param1 != b.param1 || a.param2 != b.param2 ||
                a.param3 != b.param3)
                m_measure.setTypicalMeasure(kNoId);
        }
    }

    // A linked twin follows the measuring settings, or loses its link.
    if (m_measure.linkedPoint != kNoId && m_measure.linkedMeasure != kNoId) {
        const uint64_t glid = m_measure.hdr.glid;
        const uint16_t unit = m_measure.hdr.slot[0];
        const uint32_t p = m_doc->Find(Table::Point, glid, {unit, m_measure.linkedPoint});
        const uint32_t t = m_doc->Find(Table::Measure, glid,
                                       {unit, m_measure.linkedPoint, m_measure.linkedMeasure});
        auto* twin = t ? measures.Get<MeasureRecord>(t) : nullptr;
        if (p && twin) {
            if (m_doc->settings().syncLinkedMeasures) {
                twin->descriptor = m_measure.descriptor;
                twin->averagingType = m_measure.averagingType;
                twin->averages = m_measure.averages;
            } else {
                twin->linkedPoint = twin->linkedMeasure = kNoId;
                m_measure.linkedPoint = m_measure.linkedMeasure = kNoId;
            }
            twin->hdr.edited = 1;
            MakeMeasureConsistent(*twin, m_doc->table(Table::Point).Get<PointRecord>(p));
            measures.UpdateIndexEntry(t, twin);
        }
    }

    *record = m_measure;
    m_stored = m_measure;
    if (m_pointIndex)
        if (auto* point = m_doc->table(Table::Point).Get<PointRecord>(m_pointIndex))
            std::memcpy(point->units, m_point.units, sizeof point->units);
    ReevaluateMeasureStatuses(*m_doc, m_measureIndex);
    m_doc->SetModified();
    return true;
}

}  // namespace tandrel::gui
