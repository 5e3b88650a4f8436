// Names in one place: the GridTable names that more than one file uses, and
// the module and section names of the application driver and the sub-model
// base. Every other file refers to these constants, never to the text, so a
// grid's producer and its readers cannot drift apart.
//
// Each grid name carries one comment: who registers it, its unit, its levels.
// Sub-models add the names they share here.
#pragma once

#include <string>

// Grid names of the GridTable.
namespace gridname {

// Standard grids of the settings (settings/standard_grids.h). The first two
// are registered under their control-file sections.
inline constexpr const char* kZoneGrid = "[zone_grid]";            // settings, entry 1; zone codes [-]; 1 level
inline constexpr const char* kElevationModel = "[elevation_model]";  // settings, entry 2; [m] a.s.l.; 1 level
inline constexpr const char* kRiverLinks = "river_links";  // standard grid of the control file; link number [-]; 1
inline constexpr const char* kSoilTypes = "soil_types";    // standard grid; soil code, then soil-table index [-]; 1
inline constexpr const char* kLanduse = "landuse";         // standard grid; land-use table index [-]; 1
inline constexpr const char* kIceFirn = "ice_firn";        // standard grid; glacier ice and firn code [-]; 1
inline constexpr const char* kGlacierizedCells =
    "GlacierizedCells";  // standard grid or snow model (dynamic glaciers); glacierized share of a cell [-]; 1
inline constexpr const char* kGlacierCodes =
    "GlacierCodes";  // standard grid; glacier code per cell (dynamic glaciers) [-]; 1
inline constexpr const char* kHydrologicResponseUnits =
    "HydrologicResponseUnits";                          // standard grid or spin-up; HRU id [-]; 1
inline constexpr const char* kMasterHydrologicResponseUnits =
    "MasterHydrologicResponseUnits";                    // spin-up; HRU id at its first cell, else nodata [-]; 1
inline constexpr const char* kIrrigationCodes =
    "irrigation_codes";  // standard grid; irrigation code, then irrigation-table index (0 none) [-]; 1

// Land-use parameter grids, named with the layer number behind them.
inline constexpr const char* kRootDepth1 = "root_depth1";  // land-use parameters, layer 1; the table's root depth; 1
inline constexpr const char* kVegetationStart = "VegetationStart";  // land-use parameters + layer; >= 0 from the start
inline constexpr const char* kVegetationStop = "VegetationStop";    // land-use parameters + layer; <= 0 up to the end
inline constexpr const char* kVegetationDuration =
    "VegetationDuration";  // land-use parameters + layer; the vegetation period's length, the mean's divisor; 1
inline constexpr const char* kAlbedo = "albedo";  // standard or variable grid, then the table's albedo [-]; 1
inline constexpr const char* kSurfaceEvaporationResistance =
    "SurfaceEvaporationResistance";  // land-use parameters, layer 1 only; soil-evaporation resistance [s/m]; 1
inline constexpr const char* kRootDepth = "root_depth";  // land-use parameters + layer; [m]; 1
inline constexpr const char* kVegetationCoverageDegree =
    "vegetation_coverage_degree";  // land-use parameters + layer; cover fraction [-]; 1
inline constexpr const char* kLeafAreaIndex = "leaf_area_index";  // land-use parameters + layer; [m²/m²]; 1
inline constexpr const char* kSurfaceCanopyResistance =
    "SurfaceCanopyResistance";  // land-use parameters + layer; [s/m]; 1
inline constexpr const char* kSurfaceIntercepResistance =
    "SurfaceIntercepResistance";  // land-use parameters + layer; [s/m]; 1
inline constexpr const char* kRoughnessLength = "RoughnessLength";  // land-use parameters + layer; [m]; 1
inline constexpr const char* kArcVegFraction = "ArcVeg_Fraction_";  // vegetation coupling + layer; fraction [-]; 1
inline constexpr const char* kArcVegBiomass = "ArcVeg_Biomass_";    // vegetation coupling + layer; biomass; 1
inline constexpr const char* kArcVegRetrans = "ArcVeg_Retrans_";    // vegetation coupling + layer; retranslocation; 1
inline constexpr const char* kIceWedgeUpperDepth =
    "IceWedgeUpperDepth";  // standard grid; upper depth of ice wedges [m], set to nodata at lake cells; 1
inline constexpr const char* kIceWedgeLowerDepth =
    "IceWedgeLowerDepth";  // standard grid; lower depth of ice wedges [m], set to nodata at lake cells; 1
inline constexpr const char* kExcessIceFactor =
    "ExcessIceFactor";  // unsaturated zone (vegetation coupling); excess ice per soil layer [mm]; levels 0..L
// Dynamic phenology (settings/phenology.cpp): per layer unless noted.
inline constexpr const char* kSumOfForcingUnits = "SumOfForcingUnits";  // phenology + layer; forcing units [-]; 1
inline constexpr const char* kPhenoStart = "Pheno_start";  // phenology + layer; season start [day of year], -1 none; 1
inline constexpr const char* kSumOfChillingUnits = "SumOfChillingUnits";  // phenology + layer; chilling units [-]; 1
inline constexpr const char* kFStarForcingThreshold =
    "FStar_ForcingThreshold";  // phenology + layer; forcing needed for the start [-]; 1
inline constexpr const char* kMultipleStartTimes =
    "MultipleStartTimes";  // phenology + layer; fix-point days [day of year]; levels 0..Nmax
inline constexpr const char* kTemperatureAVG = "TemperatureAVG";  // phenology, not per layer; day's mean [deg C]; 1
inline constexpr const char* kTemperatureMOVAVG7 =
    "TemperatureMOVAVG7";  // phenology, not per layer; seven-day mean [deg C]; levels 0..7 (0: cold days)
inline constexpr const char* kTemperatureMOVAVG7Days =
    "TemperatureMOVAVG7_days";  // phenology; the levels beside a plain TemperatureMOVAVG7 grid; levels 0..7
inline constexpr const char* kStartDayOfLeaveFall =
    "StartDayOfLeaveFall";  // phenology, not per layer; leaf-fall start [day of year], 0 none; 1
inline constexpr const char* kMeanThetaInRootZone =
    "MeanThetaInRootZone";  // unsaturated zone, optional; root-zone water for the phenology's stress; 1

// Variable grids of the settings (settings/variable_grids.h).
inline constexpr const char* kSoilStorage = "soil_storage";  // variable grid; soil storage [mm]; 1

// Derived grids of the settings (settings/derived_grids.h), or the standard
// grid of the same name when the control file gives one.
inline constexpr const char* kRelCellArea = "RelCellArea";  // derived; cell area / cellsize^2 [-]; 1
inline constexpr const char* kCellSizeX = "CellSizeX";      // derived; cell size west-east [m]; 1
inline constexpr const char* kCellSizeY = "CellSizeY";      // derived; cell size south-north [m]; 1
inline constexpr const char* kCoordX = "CoordX";            // derived; x of the lower-left corner [m]; 1
inline constexpr const char* kCoordY = "CoordY";            // derived; y of the lower-left corner [m]; 1
inline constexpr const char* kSlopeAngle = "slope_angle";   // derived from the elevation model; [deg]; 1
inline constexpr const char* kSlopeAspect = "slope_aspect";  // derived; [deg] clockwise from north; 1
inline constexpr const char* kAvailableSoilMoisture =
    "available_soil_moisture";                          // derived (orvanvco64); [mm]; 1
inline constexpr const char* kHydraulicConductivity =
    "hydraulic_conductivity";                           // derived (orvanvco64); the soil table's unit; 1
inline constexpr const char* kFillablePorosity = "fillable_porosity";  // derived (orvanvco64); [-]; 1

// Region transition weights (settings/region_weights.h).
inline constexpr const char* kRegressionRegions = "regression_regions";    // standard grid or derived; code [-]; 1
inline constexpr const char* kRegressionWeights1 = "regression_weights1";  // derived; own region's weight [-]; 1
inline constexpr const char* kRegressionRegions2 = "regression_regions2";  // derived; region 2 code, 0 none [-]; 1
inline constexpr const char* kRegressionWeights2 = "regression_weights2";  // derived; region 2 weight [-]; 1
inline constexpr const char* kRegressionRegions3 = "regression_regions3";  // derived; region 3 code, 0 none [-]; 1
inline constexpr const char* kRegressionWeights3 = "regression_weights3";  // derived; region 3 weight [-]; 1

// Process regions (settings/process_regions.h).
inline constexpr const char* kMPIRegions = "MPIRegions";  // settings; process of each domain cell [-]; 1
inline constexpr const char* kMPIHelper = "MPIHelper";    // settings; per row runs of equal regions [-]; 1
inline constexpr const char* kMPIHalo = "MPIHalo";        // settings; other regions' cells touching this one; 1

// Coupling and sub-model zones.
inline constexpr const char* kGWTableExtern = "GWTableExtern";  // read from the coupled model; groundwater table; 1
inline constexpr const char* kSubmodelZoneGrid =
    "zonegrid_soilmodel";                               // standard grid; zones of snow and soil models [-]; 1

// Grids the unsaturated zone looks for (unsatzone/unsatzon.h).
inline constexpr const char* kFlowTimes = "flow_times";  // standard grid; travel time to the subbasin outlet; 1
inline constexpr const char* kPermafrostThawDepth =
    "PermafrostThawDepth";                              // snow model; permafrost thaw depth [m]; 1
inline constexpr const char* kSnowFreeDaysGrid = "SnowFreeDaysGrid";  // snow model; snow-free days [d]; 1
inline constexpr const char* kThawCoeffPermaFrost =
    "ThawCoeffPermaFrost";                              // snow model; thaw coefficient of the permafrost; 1

// Snow layers above the soil column: registered by the unsaturated zone
// (layered snow), filled and emptied by the snow model. Stacks hold levels
// 0..N per cell, layer 1 the highest, layer N on the soil.
inline constexpr const char* kSnowWaterEquivalentSolid =
    "SnowWaterEquivalentSolid";  // unsaturated zone; solid water per layer, level 0 their sum [mm]; 0..N
inline constexpr const char* kSnowWaterEquivalentLiquid =
    "SnowWaterEquivalentLiquid";  // unsaturated zone; liquid water per layer, level 0 released this step [mm]; 0..N
inline constexpr const char* kUpperIndexSnow =
    "upperIndexSnow";  // unsaturated zone; uppermost layer holding snow, N + 1 when none [-]; 1
inline constexpr const char* kSnowLayerThickness =
    "SnowLayerThickness";  // unsaturated zone; layer thickness [m], nodata when empty; 0..N
inline constexpr const char* kSnowDensity =
    "SnowDensity";  // unsaturated zone; (solid + liquid)/(1000 thickness) [-], nodata when empty; 0..N
inline constexpr const char* kTemperatureStackSnow =
    "Temperature_Stack_Snow";  // unsaturated zone (heat transfer); layer temperature [deg C]; 0..N
inline constexpr const char* kThetaSnow =
    "theta_Snow";  // unsaturated zone; water content (solid and liquid) per layer [-]; 0..N
inline constexpr const char* kGeodeticHeightSnow =
    "geodetic_height_Snow";  // unsaturated zone; lower boundary of each layer, level 0 the top [m]; 0..N
inline constexpr const char* kHydraulicHeadsSnow =
    "hydraulic_heads_Snow";  // unsaturated zone; hydraulic head per layer [m]; 0..N
inline constexpr const char* kQDownSnow =
    "q_down_Snow";  // unsaturated zone; flux at the lower boundary, up > 0 [m/s]; 0..N

// Irrigation (evapo/irrigate.h) and the unsaturated zone, which registers
// these grids for it when an irrigation table exists.
inline constexpr const char* kIrrigationAmounts = "irrigation_amounts";  // unsaturated zone; [mm/step]; 1
inline constexpr const char* kMaxPumping = "Max_Pumping";    // unsaturated zone; groundwater limit [mm/step]; 1
inline constexpr const char* kSoilWaterTop = "SB_1_grid";    // unsaturated zone; water content [-]; 1
inline constexpr const char* kSoilWaterLow = "SBLOW_grid";   // unsaturated zone; content at psi_dry [-]; 1
inline constexpr const char* kSoilWaterHigh = "SBHIGH_grid"; // unsaturated zone; content at psi_wet [-]; 1
inline constexpr const char* kEtrToEtp = "ETR2ETP";          // unsaturated zone unless registered before; [-]; 1

// Radiation correction (evapo/expokorr.h); its correction factor carries the
// module's name.
inline constexpr const char* kShadow = "Shadow";  // radiation correction; 1 in the relief's shadow, else 0 [-]; 1
inline constexpr const char* kIeffMax = "Ieff_max";  // radiation correction; slope radiation of the step [W h m-2]; 1
inline constexpr const char* kCorrectedTemperature =
    "corr_temperature";                                 // radiation correction; [deg C]; 1
inline constexpr const char* kTemperatureNight =
    "temperature_night";                                // radiation correction; copy of the temperature [deg C]; 1
inline constexpr const char* kSunshineDuration =
    "sunshine_duration";                                // meteorological input or grid; relative sunshine [-]; 1
inline constexpr const char* kTemperature14 = "temperature_14";  // meteorological input; the 14 h temperature [deg C]; 1

// Evapotranspiration (evapo/etpetr.h), which the unsaturated zone reads; the
// transpiration grids + layer number 0..n (0 the cell total).
inline constexpr const char* kPotTranspiration = "pot_transpiration";    // evapotranspiration + layer; [mm/step]; 1
inline constexpr const char* kRealTranspiration = "real_transpiration";  // evapotranspiration + layer; [mm/step]; 1
inline constexpr const char* kPotentialEvaporation =
    "potential_evaporation";                            // evapotranspiration; soil evaporation [mm/step]; 1
inline constexpr const char* kRealEvaporation = "real_evaporation";  // evapotranspiration; [mm/step]; 1
inline constexpr const char* kSnowEvaporation =
    "snow_evaporation";  // evapotranspiration; from the snow cover, which the snow model takes off [mm/step]; 1
inline constexpr const char* kPotentialInterceptionEvap =
    "potential_InterceptionEvap";  // evapotranspiration + layer 1..n, which the interception reads; [mm/step]; 1

inline constexpr const char* kAspectCorrectedGlobalRadiation =
    "AspectCorrectedGlobalRadiation";  // evapotranspiration; global radiation on the slope [W/m2]; 1
inline constexpr const char* kCloudiness = "cloudiness";  // evapotranspiration, unless an input; cloud cover [-]; 1

// Interception (evapo/interzep.h), + layer number 0..n (0 the cell total).
inline constexpr const char* kInterceptionStorage = "interception_storage";          // interception; [mm]; 1
inline constexpr const char* kInterceptionEvaporation = "interception_evaporation";  // interception; [mm/step]; 1
inline constexpr const char* kThroughfall = "throughfall";  // interception; water passed on [mm/step]; 1

// Snow in the canopy (interception methods 21 and above), which the snow
// model reads in place of the open-field inputs.
inline constexpr const char* kSnowCanopyLoad = "Snow_canopy_load";  // interception; snow in the crowns [mm]; 1
inline constexpr const char* kSnowCanopyUnloadSolid =
    "Snow_canopy_unload_solid";  // interception; snow falling from the crowns [mm/step]; 1
inline constexpr const char* kSnowCanopyTemperature =
    "Snow_canopy_temperature";  // interception; air below the canopy [deg C]; 1
inline constexpr const char* kSnowCanopyHumidity = "Snow_canopy_rh";  // interception; below the canopy [-]; 1
inline constexpr const char* kSnowCanopyRadiation =
    "Snow_canopy_rad";  // interception; short-wave radiation below the canopy [W/m2]; 1
inline constexpr const char* kSnowCanopyWind = "Snow_canopy_wind";  // interception; below the canopy [m/s]; 1
inline constexpr const char* kSnowCanopyLongwave =
    "Snow_canopy_IR_radiation";  // interception; long-wave radiation of the canopy [W/m2], never written; 1

// Snow model grids the interception reads.
inline constexpr const char* kSnowStorageTotal = "snow_storage_total";  // snow model; solid + liquid [mm]; 1
inline constexpr const char* kSurfaceTemperature = "surftemp";  // snow model (energy balance); snow surface [K]; 1

// Snow model grids the soil-water model's layered snow reads.
inline constexpr const char* kSnowstorageSolid = "snowstorage_solid";  // snow model; solid water [mm]; 1
inline constexpr const char* kSnowstorageLiquid = "snowstorage_liquid";  // snow model; liquid water [mm]; 1
inline constexpr const char* kRainFraction = "rain_fraction";  // snow model; rain of the step [mm/step]; 1
inline constexpr const char* kMeltFromSnowcover = "melt_from_snowcover";  // snow model; melt [mm/step]; 1
inline constexpr const char* kEnergyBalance = "EnergyBalance";  // snow model (energy balance) [W/m2]; 1
inline constexpr const char* kSurftempOnGlacier =
    "surftemp_onGlacier";  // snow model (dynamic glaciers); glacier-part surface [K]; 1
inline constexpr const char* kEnergyBalanceOnGlacier =
    "EnergyBalance_onGlacier";  // snow model (dynamic glaciers); glacier part [W/m2]; 1
inline constexpr const char* kSnowcoverOutflow =
    "snowcover_outflow";  // snow model; water leaving the snow cover, the interception's and soil's input [mm/step]; 1

// Soil sealing: the surface storage it adds to its water input (a model-wide
// grid, which surface routing fills) and its direct runoff, which the
// unsaturated zone takes in place of the storage when it exists.
inline constexpr const char* kSurfStorSiltingUp =
    "SurfStorSiltingUp";  // control file (model-wide grid), surface routing; surface storage [mm]; 1
inline constexpr const char* kDirectRunoffSiltingUp =
    "DirectRunoffSiltingUp";  // soil sealing; direct runoff of the step [mm/step]; 1

// Dynamic glaciers (snow model): the snow on the glacier part of a cell,
// which the evapotranspiration evaporates, and the glacier change the
// soil-water model's runoff takes.
inline constexpr const char* kSolidSnowStorageOnGlacier =
    "SolidSnowStorage_onGlacier";  // snow model (dynamic glaciers); solid snow on the glacier part [mm]; 1
inline constexpr const char* kTotalSnowStorageOnGlacier =
    "TotalSnowStorage_onGlacier";  // snow model (dynamic glaciers); all snow on the glacier part [mm]; 1
inline constexpr const char* kLiquidSnowStorageOnGlacier =
    "LiquidSnowStorage_onGlacier";  // snow model (dynamic glaciers); liquid snow water on the glacier part [mm]; 1
inline constexpr const char* kSnowEvaporationOnGlacier =
    "SnowEvaporation_onGlacier";  // snow model (dynamic glaciers), filled by evapotranspiration [mm/step]; 1
inline constexpr const char* kGlacierMassBalance =
    "GlacierMassBalance";  // snow model (dynamic glaciers); mass balance since the evaluation [mm]; 1
inline constexpr const char* kGlacierizedCellsOld =
    "GlacierizedCellsOld";  // snow model (dynamic glaciers); glacierized share before the evaluation [-]; 1

// Lakes of the snow, evapotranspiration and soil-water models.
inline constexpr const char* kLakeCodes = "lake_codes";  // standard grid; lake code, nodata off the lakes [-]; 1
inline constexpr const char* kPrecOnLakes = "PrecOnLakes";  // routing model; water input on the lake cells [mm]; 1
inline constexpr const char* kPondingStorage =
    "ponding_storage";  // unsaturated zone (ponding); water ponding on the surface [mm]; 1
inline constexpr const char* kPondingStorageTop =
    "ponding_storage_top";  // no module of this build; looked up when kPondingStorage is absent [mm]; 1
inline constexpr const char* kMaxPondingStorage =
    "max_ponding_storage";  // standard grid; ponding capacity; orvanvco64's soil model turns m into mm at its start; 1

// Shared by the unsaturated zone and surface routing.
inline constexpr const char* kDirectflow =
    "directflow";  // unsaturated zone; direct runoff left on the surface [mm per sub-step]; 1
inline constexpr const char* kInterflow = "interflow";  // unsaturated zone; interflow [mm per sub-step]; 1
// Runoff concentrations of the unsaturated zone, named with the tracer
// number and "_" behind the prefix.
inline constexpr const char* kDirectRunoffConcentration = "_CONC_QD_";  // unsaturated zone + tracer; direct runoff; 1
inline constexpr const char* kInterflowConcentration = "_CONC_QI_";     // unsaturated zone + tracer; interflow; 1
// The tracer that left with the base flow of a sub-interval (concentration x mm, or the amount).
inline constexpr const char* kBaseflowTracer = "_CONC_QB_";  // unsaturated zone + tracer; base flow; 1
// The value of the groundwater pumped for irrigation (with an irrigation table).
inline constexpr const char* kPumpedConcentration = "_CONC_PUMPED_";  // unsaturated zone + tracer; pumped water; 1
// The value of the snow leaving the crowns (interception with snow in the canopy).
inline constexpr const char* kCanopyUnloadConcentration = "_CONC_UNLOAD_";  // interception + tracer + "_"; to snow; 1
inline constexpr const char* kRiverDepth =
    "river_depth";  // standard grid; river bed below the surface [m], > 0 on rivers; 1
inline constexpr const char* kRiverWidth = "river_width";  // standard grid; river width [m], > 0 on rivers; 1

// A name no grid has: the unused choices of RequireOneOfThreeGrids.
inline constexpr const char* kNoGridName = "ungueltiger_Name";

// Soil-water model grids read by more than one of its parts.
inline constexpr const char* kSoilTemperatureStack =
    "Soil_Temperature_Stack";  // soil-water model (heat transfer); [deg C]; levels 0..n

// Hand-over between the unsaturated zone and the groundwater model
// (lateral/gwflow.h): registered by the unsaturated zone, read (and
// "baseflow" written) by the groundwater model.
inline constexpr const char* kGroundwaterDistance =
    "groundwater_distance";  // unsaturated zone; groundwater table below the surface, negative below [m]; 1
inline constexpr const char* kGroundwaterRecharge =
    "groundwater_recharge";  // unsaturated zone; recharge of the groundwater [mm/step]; 1
inline constexpr const char* kBaseflow =
    "baseflow";  // unsaturated zone, written by the groundwater model every sub-step; [m/s]; 1
inline constexpr const char* kStepBaseflow =
    "baseflow_of_step";  // unsaturated zone with lakes; base flow drawn over the model step [mm per model step]; 1
inline constexpr const char* kQDownExt =
    "q_downext";  // unsaturated zone; exchange with the groundwater below the profile [m/s]; 1
inline constexpr const char* kFrozenSoilInGroundwater =
    "frozenSoilInGroundwater";  // unsaturated zone (heat transfer); frozen depth [m]; 1
inline constexpr const char* kThawDepthTMod =
    "ThawDepthTMod";  // unsaturated zone (heat transfer); thaw depth [m]; 1
// Aquifer layer grids, named with the layer number (1 the top) behind the
// prefix without separator; inputs of the groundwater model, layer 1's also
// read (and the thickness rewritten) by the unsaturated zone.
inline constexpr const char* kGwHead = "gw_head_";  // groundwater model + layer; hydraulic head [m]; 1
inline constexpr const char* kGwStorageCoeff =
    "gw_storage_coeff_";  // standard grid + layer; storage coefficient [-]; 1
inline constexpr const char* kGwKolmation =
    "gw_kolmation_";  // standard grid + layer; leakance to the layer below [1/s]; 1
inline constexpr const char* kAquiferThickness =
    "aquifer_thickness_";  // standard grid + layer; [m]; layer 1 becomes the soil's depth; 1
inline constexpr const char* kGwConductivityX = "gw_k_x_";  // standard grid + layer; conductivity [m/s]; 1
inline constexpr const char* kGwConductivityY = "gw_k_y_";  // standard grid + layer; conductivity [m/s]; 1

}  // namespace gridname

// Meteorological inputs the application treats by name (the section names
// listed in [meteo_names]); each interpolator registers its grid under the
// name.
namespace inputname {

inline constexpr const char* kTemperature = "temperature";  // the input the temperature pre-spin-up needs first
                                                            // and the precipitation correction's [deg C]
inline constexpr const char* kPrecipitation = "precipitation";  // the input the precipitation correction corrects [mm]
inline constexpr const char* kWindSpeed = "wind_speed";         // the precipitation correction's wind [m/s]
inline constexpr const char* kAirHumidity = "air_humidity";     // relative air humidity
inline constexpr const char* kGlobalRadiation =
    "global_radiation";  // the evapotranspiration's radiation when no net radiation is given
inline constexpr const char* kIrrigationAmounts =
    "irrigation_amounts";  // part of an input name whose interpolation warnings stay off

}  // namespace inputname

// Module names: each sub-model's name, which is also its control-file section
// without the brackets.
namespace modulename {

inline constexpr const char* kPrecipitationCorrection = "precipitation_correction";
inline constexpr const char* kRegionalSuperposition = "RegionalSuperposition";
inline constexpr const char* kRadiationCorrection = "radiation_correction";
inline constexpr const char* kEvapotranspiration = "evapotranspiration";
inline constexpr const char* kSnow = "snow_model";
inline constexpr const char* kInterception = "interception_model";
inline constexpr const char* kSiltingUp = "SiltingUpModel";
inline constexpr const char* kUnsaturatedZone = "unsatzon_model";
inline constexpr const char* kSurfaceRouting = "SurfaceRoutingModel";
inline constexpr const char* kIrrigation = "irrigation";
inline constexpr const char* kGroundwater = "groundwater_flow";
inline constexpr const char* kRouting = "routing_model";  // the one module allowed a step below min_to_int_end
inline constexpr const char* kSpecialOutput = "special_output";
inline constexpr const char* kDataAssimilation = "data_assimilation";

}  // namespace modulename

namespace gridname {

// The storage concentration of tracer k (1..) in groundwater layer m: the
// groundwater model registers it; the unsaturated zone reads layer 1 and
// writes into it the value that layer 1 and the soil below the table mix to
// [tracer units]; 1.
inline std::string GroundwaterTracerStorage(int tracer, int layer)
{
    return std::string("concstor_tracer_") + std::to_string(tracer) + "_layer_" + std::to_string(layer) + "_" +
           modulename::kGroundwater;
}

// What the unsaturated zone gave the groundwater model's first layer of
// tracer k (1..) since that model's last sub-step, net per cell (negative:
// took from it): what it took of GroundwaterTracerToSoil, negated
// [concentration x mm over the cell]; the unsaturated zone registers it, the
// groundwater model books it and clears it; 1.
inline std::string SoilTracerToGroundwater(int tracer)
{
    return std::string("concflux_tracer_") + std::to_string(tracer) + "_soil_to_groundwater";
}

// The tracer k (1..) the groundwater model's first layer gained in a cell in
// its sub-steps (its faces, its leakage, its fixed heads) that the soil
// below the table, whose water that layer is, has not taken yet (negative:
// lost) [concentration x mm over the cell]; the groundwater model registers
// it and adds to it, the unsaturated zone takes it with the base flow of
// its next sub-interval; carried to a continued run; 1.
inline std::string GroundwaterTracerToSoil(int tracer)
{
    return std::string("concflux_tracer_") + std::to_string(tracer) + "_groundwater_to_soil";
}

// The unsaturated zone's storage stack of tracer k (1..): level 0 the pond
// (an amount, concentration x mm, for a non-evaporating tracer), the plane
// the layer-1 concentration; lakes read and write level 0 [tracer units];
// levels 0..L.
inline std::string SoilTracerStorage(int tracer)
{
    return std::string("concstor_tracer_") + std::to_string(tracer) + "_" + modulename::kUnsaturatedZone;
}

}  // namespace gridname

// Control-file sections the application reads for a module other than its
// own.
namespace sectionname {

inline constexpr const char* kLakeModel = "[lake_model]";  // lakes of evapotranspiration, snow and the routing

}  // namespace sectionname
