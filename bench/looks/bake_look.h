#pragma once

// The looks both looks benchmarks time: the bake benchmark through the
// workers, the render benchmark pass by pass on one thread.

namespace tv::bench {

// Exposure, contrast, highlights and shadows (so local tone runs), vibrance
// and saturation, a three-point curve and HSL on two colours.
inline constexpr const char *kBakeLookXmp = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/"
   crs:Exposure2012="+0.35" crs:Contrast2012="+18" crs:Highlights2012="-45" crs:Shadows2012="+35"
   crs:Vibrance="+20" crs:Saturation="-8" crs:HueAdjustmentOrange="-6" crs:SaturationAdjustmentOrange="+10"
   crs:HueAdjustmentBlue="+8" crs:LuminanceAdjustmentBlue="-12">
   <crs:ToneCurvePV2012>
    <rdf:Seq>
     <rdf:li>0, 0</rdf:li>
     <rdf:li>128, 140</rdf:li>
     <rdf:li>255, 255</rdf:li>
    </rdf:Seq>
   </crs:ToneCurvePV2012>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>)";

// Every slider group the engine renders: white balance, the basic tone
// sliders, clarity, vibrance and saturation, the parametric and point curves
// (and a channel's curve), HSL on three colours, colour grading and split
// toning, luminance smoothing, sharpening and the vignette.
inline constexpr const char *kFullLookXmp = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/"
   crs:IncrementalTemperature="+6" crs:IncrementalTint="-4"
   crs:Exposure2012="+0.35" crs:Contrast2012="+18" crs:Highlights2012="-45" crs:Shadows2012="+35"
   crs:Whites2012="+12" crs:Blacks2012="-10" crs:Clarity2012="+25" crs:Vibrance="+20" crs:Saturation="-8"
   crs:ParametricShadows="-8" crs:ParametricDarks="+6" crs:ParametricLights="+5" crs:ParametricHighlights="-6"
   crs:HueAdjustmentOrange="-6" crs:SaturationAdjustmentOrange="+10" crs:LuminanceAdjustmentOrange="+4"
   crs:HueAdjustmentBlue="+8" crs:SaturationAdjustmentBlue="-6" crs:LuminanceAdjustmentBlue="-12"
   crs:HueAdjustmentGreen="+5" crs:SaturationAdjustmentGreen="-10" crs:LuminanceAdjustmentGreen="+3"
   crs:ColorGradeMidtoneHue="40" crs:ColorGradeMidtoneSat="8" crs:ColorGradeGlobalHue="210"
   crs:ColorGradeGlobalSat="4" crs:SplitToningShadowHue="220" crs:SplitToningShadowSaturation="10"
   crs:SplitToningHighlightHue="45" crs:SplitToningHighlightSaturation="12" crs:SplitToningBalance="+10"
   crs:LuminanceSmoothing="10" crs:Sharpness="40" crs:SharpenRadius="+1.0" crs:SharpenDetail="25"
   crs:PostCropVignetteAmount="-15" crs:PostCropVignetteMidpoint="50" crs:PostCropVignetteFeather="50"
   crs:PostCropVignetteRoundness="0">
   <crs:ToneCurvePV2012>
    <rdf:Seq>
     <rdf:li>0, 0</rdf:li>
     <rdf:li>128, 140</rdf:li>
     <rdf:li>255, 255</rdf:li>
    </rdf:Seq>
   </crs:ToneCurvePV2012>
   <crs:ToneCurvePV2012Red>
    <rdf:Seq>
     <rdf:li>0, 0</rdf:li>
     <rdf:li>128, 132</rdf:li>
     <rdf:li>255, 255</rdf:li>
    </rdf:Seq>
   </crs:ToneCurvePV2012Red>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>)";

} // namespace tv::bench
